/*
 * Reads the monotonic clock, sleeps against it and ties it once to the local time of day.
 */
#include "host/real/wall_clock.h"

#include <time.h>

#include <cerrno>

namespace host {

int64_t MonotonicNow() {
  timespec mono{};
  clock_gettime(CLOCK_MONOTONIC, &mono);
  return mono.tv_sec * 1'000'000LL + mono.tv_nsec / 1000;
}

void SleepMicros(int64_t micros) {
  if (micros <= 0) return;
  const int64_t end = MonotonicNow() + micros;
  // An absolute end, so a sleep resumed after a signal does not start over.
  const timespec until{static_cast<time_t>(end / 1'000'000), static_cast<long>(end % 1'000'000) * 1000};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

WallClock::WallClock() {
  timespec wall{};
  clock_gettime(CLOCK_REALTIME, &wall);
  const int64_t mono = MonotonicNow();
  tm local{};
  localtime_r(&wall.tv_sec, &local);
  const int64_t sinceMidnight =
      (local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec) * 1'000'000LL + wall.tv_nsec / 1000;
  // Negative when the monotonic reading exceeds the time of day; Now() still adds up.
  base_ = sinceMidnight - mono;
}

int64_t WallClock::Now() const { return base_ + MonotonicNow(); }

}  // namespace host
