// The host clock on Windows: local time of day at start, then the performance counter
// from there, so a change of the system clock does not disturb the door's intervals.
#include <windows.h>

#include "host/real/wall_clock.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION  // older mingw-w64 headers lack the name
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace host {

int64_t MonotonicNow() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);  // fixed at boot; never 0 on Windows XP and later
    return static_cast<int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const int64_t ticks = now.QuadPart;
  return ticks / frequency * 1'000'000LL + ticks % frequency * 1'000'000LL / frequency;
}

void SleepMicros(int64_t micros) {
  if (micros <= 0) return;
  // A high-resolution waitable timer where there is one (Windows 10 1803 and later);
  // Sleep rounds up to the scheduler's tick otherwise.
  HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (timer) {
    LARGE_INTEGER due;
    due.QuadPart = -micros * 10;  // relative, in 100 ns units
    if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
      WaitForSingleObject(timer, INFINITE);
      CloseHandle(timer);
      return;
    }
    CloseHandle(timer);
  }
  const int64_t end = MonotonicNow() + micros;
  for (int64_t now = MonotonicNow(); now < end; now = MonotonicNow())
    Sleep(static_cast<DWORD>((end - now + 999) / 1000));
}

WallClock::WallClock() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  const int64_t mono = MonotonicNow();
  const int64_t sinceMidnight =
      ((local.wHour * 3600LL + local.wMinute * 60LL + local.wSecond) * 1000LL + local.wMilliseconds) * 1000LL;
  base_ = sinceMidnight - mono;
}

int64_t WallClock::Now() const { return base_ + MonotonicNow(); }

}  // namespace host
