// A device that needs the machine's attention beyond port accesses: polled whenever the
// machine looks at its devices (to take in line input) and flushed before every wait and
// at the end.
#pragma once

#include <cstdint>

namespace pc {

class PolledDevice {
 public:
  virtual ~PolledDevice() = default;
  virtual void Poll() {}
  virtual void Flush() {}
  // When the device next has work of its own (host microseconds), so that a wait ends
  // then rather than at the next tick; INT64_MAX: only outside input gives it work.
  virtual int64_t DueMicros() const { return INT64_MAX; }
};

void AddPolledDevice(PolledDevice* device);
void RemovePolledDevice(PolledDevice* device);

}  // namespace pc
