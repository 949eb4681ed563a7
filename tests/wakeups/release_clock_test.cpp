// A time-slice release on the real host blocks until the next moment at which a clock the
// door has read can change: a door that reads only the time of day, in whole seconds, is
// woken about once a second; one that watches the tick count, at every tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "door/platform/console.h"
#include "door/platform/multitasker.h"
#include "door/state/reset.h"
#include "host/real/headless_host.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace {

// The real headless host, counting its waits; a wait that would outlast five seconds is
// cut short and noted, so that a release that never ends fails instead of hanging.
class CountingHost : public host::HeadlessHost {
 public:
  void WaitUntil(int64_t deadline) override {
    ++waits;
    const int64_t cap = NowMicros() + 5'000'000;
    if (deadline > cap) {
      unbounded = true;
      deadline = cap;
    }
    HeadlessHost::WaitUntil(deadline);
  }
  int waits = 0;
  bool unbounded = false;
};

// Releases the door gives while the time of day's second changes from one value to the
// next, reading the clock `read` before every release as its wait loops do.
template <typename Read>
int ReleasesInOneWholeSecond(CountingHost& host, Read read) {
  auto second = [] { return ClockTime().Second; };
  int last = second();
  while (second() == last) {  // to the start of a whole second
    read();
    ReleaseTimeSlice();
  }
  last = second();
  const int before = host.waits;
  while (second() == last) {
    read();
    ReleaseTimeSlice();
  }
  return host.waits - before;
}

struct RealMachine {
  RealMachine() {
    ResetDoorLibrary();
    pc::PowerOn(host);
    EXPECT_NE(DetectMultitasker(), 0);  // the real host answers as a preemptive one
  }
  CountingHost host;
};

TEST(ReleaseWakeups, TheTimeOfDayAloneWakesAboutOnceASecond) {
  RealMachine m;
  // ClockTime itself is the read: nothing else is looked at between releases.
  const int releases = ReleasesInOneWholeSecond(m.host, [] {});
  EXPECT_FALSE(m.host.unbounded);
  EXPECT_GE(releases, 1);
  EXPECT_LE(releases, 3);  // a tick-paced release would give about 18
}

TEST(ReleaseWakeups, TheTickCountWakesAtEveryTick) {
  RealMachine m;
  const int releases = ReleasesInOneWholeSecond(m.host, [] { (void)pc::TickCountWord(); });
  EXPECT_FALSE(m.host.unbounded);
  EXPECT_GE(releases, 9);  // 18.2 ticks a second; half of them even on a loaded machine
}

}  // namespace
