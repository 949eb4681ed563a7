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
  // The machine asks on every port access and a clock read costs more than the rest of
  // such an access: the clock is read on every 8th question, and after any block.
  mutable int64_t last_ = 0;
  mutable unsigned asked_ = 0;
  mutable uint64_t blocksSeen_ = ~0ull;
};

// Counts the host's blocking calls (waits, sleeps, a shell), so that the clock reads
// itself afresh after each.
void NoteBlocked();

// The monotonic clock in microseconds.
int64_t MonotonicNow();
// A pause that signals do not shorten.
void SleepMicros(int64_t micros);

}  // namespace host
