// The I/O port bus: byte IN and OUT routed by address to the registered devices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/entry.h"

namespace pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

namespace detail {
inline IoDevice* portDevices[0x10000] = {};
inline bool tracing = false;
void TracePort(const char* direction, uint16_t port, uint8_t value);
void AddTrace(std::string_view line);
}  // namespace detail

// Port access from the door: IN AL,DX and OUT DX,AL. Each is an entry into the machine.
inline uint8_t In(uint16_t port) {
  Sync();
  IoDevice* device = detail::portDevices[port];
  const uint8_t value = device ? device->In(port) : 0xFF;
  if (detail::tracing) detail::TracePort("in", port, value);
  return value;
}
inline void Out(uint16_t port, uint8_t value) {
  if (detail::tracing) detail::TracePort("out", port, value);
  if (IoDevice* device = detail::portDevices[port]) device->Out(port, value);
  Sync();
}

// Devices claim a range of ports; an unclaimed port reads FFh and ignores writes.
void MapPorts(uint16_t first, uint16_t count, IoDevice* device);
void UnmapPorts(IoDevice* device);

// A trace of every port access and every CLI/STI, for hardware tests:
// lines such as "out 3FB 83", "in 3FD 60", "cli", "sti".
void StartPortTrace();
std::vector<std::string> StopPortTrace();
inline bool PortTraceActive() { return detail::tracing; }
inline void TraceEvent(std::string_view line) {
  if (detail::tracing) detail::AddTrace(line);
}

}  // namespace pc
