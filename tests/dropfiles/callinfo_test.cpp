// CALLINFO.BBS: the line table, the speed codes and the edge cases.
#include <gtest/gtest.h>

#include "door/state/door_state.h"
#include "drop_test.h"

namespace {

using droptest::DropRun;
using droptest::Fixture;
using droptest::WithLines;

// Feeds a CALLINFO.BBS file to the reader and checks which DoorState field each line ends up in.
// DropRun is set up for one kind of board, Drop supplies the file, and Read fills DoorState, so
// the fields are looked at only after Read. The other tests swap or cut lines of the same fixture
// to reach the speed codes, the exact-match words and missing lines.
TEST(CallInfo, FixtureWalksTheLineTable) {
  DropRun run("WC");
  run.Drop("CALLINFO.BBS", Fixture("CALLINFO.BBS"));
  EXPECT_EQ(run.Read(), 0);
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.UserName, "JOHN SMITH");        // 1
  EXPECT_EQ(DoorState.UserAlias, "JOHN SMITH");
  EXPECT_EQ(DoorState.BaudRate, 9600);                // 2  code 3
  EXPECT_EQ(DoorState.UserCity, "SPRINGFIELD, IL");   // 3
  EXPECT_EQ(DoorState.SecurityLevel, 110);            // 4
  EXPECT_EQ(DoorState.MinutesAllowed, 90);            // 5
  EXPECT_TRUE(DoorState.AnsiGraphics);                // 6  COLOR
  EXPECT_EQ(DoorState.UserPhone, "217-555-0142");     // 17
  EXPECT_EQ(DoorState.ComPort, 2);                    // 29 COM2
  EXPECT_TRUE(DoorState.ErrorCorrected);              // 33 MNP/ARQ
  EXPECT_EQ(DoorState.NodeNumber, 3);                 // 35
}

TEST(CallInfo, SpeedCodes) {
  const struct {
    std::string line;
    int32_t rate;
  } codes[] = {
      {"0", 2400}, {"1", 300}, {"2", 1200}, {"3", 9600}, {"4", 19200}, {"5", 0},
      {"7", 0},        // not in the table: the start-up value, a local call
      {"", 2400},      // no number converts to 0
      {"4 ", 2400},    // a trailing blank does not convert
      {" 4", 19200},   // leading blanks are passed over
      {"FAST", 2400},
  };
  for (const auto& c : codes) {
    SCOPED_TRACE("speed line '" + c.line + "'");
    // A new run for each code matters for 7, which sets no rate: it must show the start-up value
    // and not the rate of the case before.
    DropRun run("WC");
    run.Drop("CALLINFO.BBS", WithLines(Fixture("CALLINFO.BBS"), {{2, c.line}}));
    EXPECT_EQ(run.Read(), 0);
    EXPECT_FALSE(run.Failed()) << run.Message();
    EXPECT_EQ(DoorState.BaudRate, c.rate);
  }
}

// Each case replaces the numbered lines and then runs its check; a final true marks a file that
// must be refused with the message given below. COLOR and Normal Connection match only in exactly
// that spelling, so any other text leaves colour off but turns error correction on.
TEST(CallInfo, EdgeCases) {
  const std::vector<droptest::LineCase> cases = {
      {"MONO", {{6, "MONO"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"Color", {{6, "Color"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"an empty colour line", {{6, ""}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"Normal Connection leaves the flag false", {{33, "Normal Connection"}}, [] { EXPECT_FALSE(DoorState.ErrorCorrected); }},
      {"normal connection in small letters sets it", {{33, "normal connection"}}, [] { EXPECT_TRUE(DoorState.ErrorCorrected); }},
      {"COM2 with speed code 5 is still local", {{2, "5"}, {29, "COM2"}},
       [] { EXPECT_EQ(DoorState.ComPort, 2); EXPECT_EQ(DoorState.BaudRate, 0); }},
      {"a port line shorter than four characters is port 0", {{29, "COM"}}, [] { EXPECT_EQ(DoorState.ComPort, 0); }},
      {"letters as the security level", {{4, "HIGH"}}, [] {}, true},
  };
  droptest::RunLineCases("WC", "CALLINFO.BBS", cases, "\xFE ERROR reading from file: C:\\BBS\\CALLINFO.BBS!");
}

TEST(CallInfo, AShortFileSetsTheConnectionFlag) {
  DropRun run("WC");
  run.Drop("CALLINFO.BBS", droptest::FirstLines(Fixture("CALLINFO.BBS"), 30));
  EXPECT_EQ(run.Read(), 0);
  EXPECT_FALSE(run.Failed()) << run.Message();
  EXPECT_TRUE(DoorState.ErrorCorrected);  // the missing line 33 reads as empty
  EXPECT_EQ(DoorState.NodeNumber, 0);
}

}  // namespace
