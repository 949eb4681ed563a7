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

// Entries into the machine between two looks at the clock and the lines on a real host.
// A look (two clock reads, a line poll) costs as much as a hundred port accesses that the
// registers answer; with a few microseconds of work between looks, and a look on the
// first entry after every wait, a byte from the caller or a tick of the clock is seen as
// soon as the door could act on it.
inline constexpr int kRealHostLookInterval = 512;

// The monotonic clock in microseconds.
int64_t MonotonicNow();
// A pause that signals do not shorten.
void SleepMicros(int64_t micros);

}  // namespace host
