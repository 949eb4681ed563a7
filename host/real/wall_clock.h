// The host clock: local time of day at start, then the monotonic clock from there, so a
// change of the system clock does not disturb the door's intervals.
#pragma once

#include <cstdint>

namespace host {

class WallClock {
 public:
  WallClock();
  // Microseconds since local midnight of the start day; runs past one day.
  int64_t Now() const;

 private:
  int64_t base_ = 0;
};

// The monotonic clock in microseconds.
int64_t MonotonicNow();
// A pause that signals do not shorten.
void SleepMicros(int64_t micros);

}  // namespace host
