// Multitasker detection and the release of idle time slices.
#include <gtest/gtest.h>

#include <stdexcept>

#include "door/platform/multitasker.h"
#include "door/platform/console.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "sim_machine.h"

namespace {

using skribtest::SimMachine;

TEST(Multitasker, DetectionTable) {
  const struct {
    const char* host;
    bool desqview;
    uint8_t windowsAl;
    uint8_t dosMajor, dosMinor;
    int16_t kind;
  } cases[] = {
      {"plain DOS 6.22", false, 0x00, 6, 22, 0},
      {"DESQview", true, 0x00, 6, 22, 1},
      {"DESQview wins over Windows and OS/2", true, 0x03, 20, 10, 1},
      {"enhanced-mode Windows 3", false, 0x03, 6, 22, 2},
      {"enhanced-mode Windows 4", false, 0x04, 7, 10, 2},
      {"Windows wins over OS/2", false, 0x03, 20, 30, 2},
      {"Windows/386 2.x (01h)", false, 0x01, 6, 22, 0},
      {"not enhanced mode (02h)", false, 0x02, 6, 22, 0},
      {"no Windows (80h)", false, 0x80, 6, 22, 0},
      {"Windows/386 2.x (FFh)", false, 0xFF, 6, 22, 0},
      {"OS/2 20.00", false, 0x00, 20, 0, 3},
      {"OS/2 20.09", false, 0x00, 20, 9, 3},
      {"OS/2 20.10", false, 0x00, 20, 10, 4},
      {"OS/2 20.30", false, 0x00, 20, 30, 4},
      {"OS/2 1.x box 10.10", false, 0x00, 10, 10, 0},
      {"DOS 19.99", false, 0x00, 19, 99, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    SimMachine m;
    m.sim.multitasker = {c.desqview, c.windowsAl, c.dosMajor, c.dosMinor};
    EXPECT_EQ(DetectMultitasker(), c.kind);
    EXPECT_EQ(MultitaskerKind, c.kind);
  }
}

TEST(Multitasker, TablesIndexedByKind) {
  SimMachine m;
  m.sim.multitasker = {true, 0x03, 20, 30};
  EXPECT_FALSE(MultitaskerTests[0]());  // entry 0: never present
  EXPECT_TRUE(MultitaskerTests[1]());
  EXPECT_TRUE(MultitaskerTests[2]());
  EXPECT_FALSE(MultitaskerTests[3]());
  EXPECT_TRUE(MultitaskerTests[4]());
  EXPECT_EQ(MultitaskerReleases[2], MultitaskerReleases[3]);
  EXPECT_NE(MultitaskerReleases[1], MultitaskerReleases[2]);
  EXPECT_NE(MultitaskerReleases[4], MultitaskerReleases[2]);
}

TEST(Multitasker, ReleaseGivesTheSliceToTheHostOnlyWhenOneWasFound) {
  for (int16_t kind = 0; kind < kMultitaskerKinds; ++kind) {
    SCOPED_TRACE(kind);
    SimMachine m;
    MultitaskerKind = kind;
    pc::DisableInterrupts();
    (void)pc::TickCountWord();  // as a timed read does before it gives its slice back
    const int waitsBefore = m.sim.waits;
    const int64_t before = m.sim.Now();
    ReleaseTimeSlice();
    if (kind == 0) {
      EXPECT_EQ(m.sim.waits, waitsBefore);
    } else {
      // The host blocks until the next timer tick (about 55 ms).
      EXPECT_EQ(m.sim.waits, waitsBefore + 1);
      EXPECT_GT(m.sim.Now(), before);
      EXPECT_LE(m.sim.Now(), before + host::Millis(56));
    }
    // Only the idle HLT of the OS/2 box needs interrupts enabled.
    EXPECT_EQ(pc::InterruptsEnabled(), kind == 4);
  }
}

// A release lasts until the next moment at which a clock the door read since the last
// one can change; a door that read none waits for a key, a line byte or a device.
TEST(Multitasker, ReleaseLastsUntilAClockTheDoorReadCanChange) {
  const int64_t start = host::ClockAt(12, 0, 0, 25);
  const int64_t nextSecond = host::ClockAt(12, 0, 1);
  const struct {
    const char* read;
    void (*readClocks)();
    int64_t earliest, latest;  // when the release ends
  } cases[] = {
      {"the tick count", [] { (void)pc::TickCountWord(); }, start + 1, start + host::Millis(100)},
      {"the tick count through a word read", [] { (void)pc::PeekW(pc::kBiosDataSegment, pc::kBdaTimerTicks); },
       start + 1, start + host::Millis(100)},
      {"the time of day", [] { (void)ClockTime(); }, nextSecond, nextSecond + host::Millis(1)},
      {"both", [] { (void)ClockTime(); (void)pc::TickCountWord(); }, start + 1, start + host::Millis(100)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    SimMachine m;
    MultitaskerKind = 2;
    (void)ClockTime();
    ReleaseTimeSlice();  // what was read before this release is forgotten after it
    m.sim.SetClock(start);
    c.readClocks();
    ReleaseTimeSlice();
    EXPECT_GE(m.sim.Now(), c.earliest);
    EXPECT_LE(m.sim.Now(), c.latest);
  }
  // Nothing read: only a key or a line can end the wait, and the script has none.
  SimMachine m;
  MultitaskerKind = 2;
  (void)ClockTime();
  ReleaseTimeSlice();
  EXPECT_THROW(ReleaseTimeSlice(), std::runtime_error);
}

TEST(Multitasker, NoneFoundKeepsKindZeroAndReleaseDoesNothing) {
  SimMachine m;
  EXPECT_EQ(DetectMultitasker(), 0);
  EXPECT_EQ(MultitaskerKind, 0);
  const int waitsBefore = m.sim.waits;
  ReleaseTimeSlice();
  EXPECT_EQ(m.sim.waits, waitsBefore);
}

}  // namespace
