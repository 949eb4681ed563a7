// The I/O port bus: byte IN and OUT routed by address to the registered devices.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

// Port access from the door: IN AL,DX and OUT DX,AL.
uint8_t In(uint16_t port);
void Out(uint16_t port, uint8_t value);

// Devices claim a range of ports; an unclaimed port reads FFh and ignores writes.
void MapPorts(uint16_t first, uint16_t count, IoDevice* device);
void UnmapPorts(IoDevice* device);

// A trace of every port access and every CLI/STI, for hardware tests:
// lines such as "out 3FB 83", "in 3FD 60", "cli", "sti".
void StartPortTrace();
std::vector<std::string> StopPortTrace();
bool PortTraceActive();
void TraceEvent(const std::string& line);

}  // namespace pc
