// Multitasker detection and the release of idle time slices.
#include <gtest/gtest.h>

#include "door/platform/multitasker.h"
#include "pc/cpu.h"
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

TEST(Multitasker, NoneFoundKeepsKindZeroAndReleaseDoesNothing) {
  SimMachine m;
  EXPECT_EQ(DetectMultitasker(), 0);
  EXPECT_EQ(MultitaskerKind, 0);
  const int waitsBefore = m.sim.waits;
  ReleaseTimeSlice();
  EXPECT_EQ(m.sim.waits, waitsBefore);
}

}  // namespace
