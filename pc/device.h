// A device that needs the machine's attention beyond port accesses: polled on entry into
// the machine (to take in line input) and flushed before every wait and at the end.
#pragma once

#include <cstdint>

namespace pc {

class PolledDevice {
 public:
  virtual ~PolledDevice() = default;
  virtual void Poll() {}
  virtual void Flush() {}
};

void AddPolledDevice(PolledDevice* device);
void RemovePolledDevice(PolledDevice* device);

}  // namespace pc
