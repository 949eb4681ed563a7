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
// What a read of each port returns while it has no side effect, as its device published
// it: 100h | value; 0 when the device must be asked.
inline uint16_t portImages[0x10000] = {};
// A value whose write to the port would change nothing, likewise: 100h | value, or 0.
inline uint16_t portIdleWrites[0x10000] = {};
// While a trace runs nothing is published, so every access reaches the device and the trace.
inline bool tracing = false;
uint8_t InFromDevice(uint16_t port);
void TraceOut(uint16_t port, uint8_t value);
void AddTrace(std::string_view line);
}  // namespace detail

// Port access from the door: IN AL,DX and OUT DX,AL. Each is an entry into the machine.
inline uint8_t In(uint16_t port) {
  Sync();
  if (const uint16_t image = detail::portImages[port]) return static_cast<uint8_t>(image);
  return detail::InFromDevice(port);
}
inline void Out(uint16_t port, uint8_t value) {
  if (detail::portIdleWrites[port] != (0x100 | value)) {
    if (detail::tracing) detail::TraceOut(port, value);
    if (IoDevice* device = detail::portDevices[port]) device->Out(port, value);
  }
  Sync();
}

// The read of a polling loop that repeats it while `(value & mask) == repeatOn` and does
// nothing else between reads that the machine could change outside a look (it reads the
// tick count from memory, or flags that only an interrupt handler sets). Between two looks
// a published value cannot change, so on a host whose clock stands still between reads
// the repeats up to the next look would all answer alike: the next entry is made the look.
// Not on a read that looked itself, since an interrupt handler the look ran may have
// changed what the loop tests besides the value. The looks, the clock and every answer are
// the same as with each read made.
inline uint8_t PollIn(uint16_t port, uint8_t mask, uint8_t repeatOn) {
  const bool looks = detail::entriesBeforeLook <= 1;
  Sync();
  if (const uint16_t image = detail::portImages[port]) {
    const auto value = static_cast<uint8_t>(image);
    if (detail::skipIdlePolls && !looks && (value & mask) == repeatOn && detail::entriesBeforeLook > 1)
      detail::entriesBeforeLook = 1;
    return value;
  }
  return detail::InFromDevice(port);
}

// Devices claim a range of ports; an unclaimed port reads FFh and ignores writes.
void MapPorts(uint16_t first, uint16_t count, IoDevice* device);
void UnmapPorts(IoDevice* device);

// A device says what a read of one of its ports returns for as long as such a read
// changes nothing, so the bus answers it without the device (a driver polls status
// registers several times a byte); it withdraws the value before it stops being true.
inline void PublishRead(uint16_t port, uint8_t value) {
  if (!detail::tracing) detail::portImages[port] = static_cast<uint16_t>(0x100 | value);
}
inline void WithdrawRead(uint16_t port) { detail::portImages[port] = 0; }
// The same for a write that changes nothing (a driver raising bits that are already up).
inline void PublishIdleWrite(uint16_t port, uint8_t value) {
  if (!detail::tracing) detail::portIdleWrites[port] = static_cast<uint16_t>(0x100 | value);
}
inline void WithdrawIdleWrite(uint16_t port) { detail::portIdleWrites[port] = 0; }

// A trace of every port access and every CLI/STI, for hardware tests:
// lines such as "out 3FB 83", "in 3FD 60", "cli", "sti".
void StartPortTrace();
std::vector<std::string> StopPortTrace();
inline bool PortTraceActive() { return detail::tracing; }
inline void TraceEvent(std::string_view line) {
  if (detail::tracing) detail::AddTrace(line);
}

}  // namespace pc
