// DOOR.SYS: the line table, then the edge cases as changes to the same fixture.
#include <gtest/gtest.h>

#include "app/check.h"
#include "door/state/door_state.h"
#include "drop_test.h"

namespace {

using droptest::DropRun;
using droptest::Fixture;
using droptest::WithLines;

// The numbers at the line ends are lines of DOOR.SYS; the lines between them are passed over but
// must be counted, or the later fields would shift.
TEST(DoorSys, FixtureWalksTheLineTable) {
  DropRun run("GAP");
  run.Drop("DOOR.SYS", Fixture("DOOR.SYS"));
  EXPECT_EQ(run.Read(), 0);
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.ComPort, 2);            // 1  COM2:
  EXPECT_EQ(DoorState.BaudRate, 38400);       // 2
  EXPECT_EQ(DoorState.NodeNumber, 3);         // 4
  EXPECT_EQ(DoorState.UserName, "JOHN Q SMITH");      // 10
  EXPECT_EQ(DoorState.UserCity, "SPRINGFIELD, IL");   // 11
  EXPECT_EQ(DoorState.UserPhone, "217-555-0142");     // 12
  EXPECT_EQ(DoorState.SecurityLevel, 110);    // 15
  EXPECT_EQ(DoorState.MinutesAllowed, 90);    // 19
  EXPECT_TRUE(DoorState.AnsiGraphics);        // 20 GR
  EXPECT_EQ(DoorState.UserAlias, "JOHNNY");   // 36
  EXPECT_TRUE(DoorState.ErrorCorrected);      // 38 Y
  EXPECT_EQ(DoorState.DropFilePath, "C:\\BBS\\");
  EXPECT_EQ(DoorState.UserFirstName, "");     // start-up's job
  // Line 14 holds the caller's password: it is skipped and goes nowhere.
  EXPECT_EQ(DoorStateJson().find("HUNTER2"), std::string::npos);
}

TEST(DoorSys, EdgeCases) {
  const std::vector<droptest::LineCase> cases = {
      {"COM0: is local, the rate on line 2 is not looked at", {{1, "COM0:"}, {2, "38400"}},
       [] { EXPECT_EQ(DoorState.ComPort, 0); EXPECT_EQ(DoorState.BaudRate, 0); EXPECT_EQ(DoorState.NodeNumber, 3); }},
      {"COM0: with letters on line 2 is still no error", {{1, "COM0:"}, {2, "LOCAL"}},
       [] { EXPECT_EQ(DoorState.BaudRate, 0); }},
      {"COM2 without the colon", {{1, "COM2"}}, [] { EXPECT_EQ(DoorState.ComPort, 2); EXPECT_EQ(DoorState.BaudRate, 38400); }},
      {"COM10: gives port 1", {{1, "COM10:"}}, [] { EXPECT_EQ(DoorState.ComPort, 1); }},
      {"a port line of three characters is port 0", {{1, "COM"}}, [] { EXPECT_EQ(DoorState.ComPort, 0); EXPECT_EQ(DoorState.BaudRate, 0); }},
      {"a letter as the port digit is port 0", {{1, "COMX:"}}, [] { EXPECT_EQ(DoorState.ComPort, 0); }},
      {"a rate needs the full 32 bits", {{2, "115200"}}, [] { EXPECT_EQ(DoorState.BaudRate, 115200); }},
      {"a rate followed by a word", {{2, "19200 BPS"}}, [] { EXPECT_EQ(DoorState.BaudRate, 19200); }},
      {"NG is no ANSI", {{20, "NG"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"gr in small letters is no ANSI", {{20, "gr"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"an empty graphics line is no ANSI", {{20, ""}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"GR with a trailing blank is no ANSI", {{20, "GR "}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"line 38 y in small letters", {{38, "y"}}, [] { EXPECT_FALSE(DoorState.ErrorCorrected); }},
      {"line 38 N", {{38, "N"}}, [] { EXPECT_FALSE(DoorState.ErrorCorrected); }},
      {"a security level beyond 16 bits keeps its low 16 bits", {{15, "65646"}}, [] { EXPECT_EQ(DoorState.SecurityLevel, 110); }},
      {"minutes may be negative", {{19, "-5"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, -5); }},
      {"an empty line 15 moves every later read one line down", {{15, ""}, {20, "77"}, {21, "GR"}},
       [] {
         EXPECT_EQ(DoorState.SecurityLevel, 42);   // line 16
         EXPECT_EQ(DoorState.MinutesAllowed, 77);  // line 20
         EXPECT_TRUE(DoorState.AnsiGraphics);      // line 21
         EXPECT_EQ(DoorState.UserAlias, "12:34");  // line 37
       }},
      {"letters on line 15", {{15, "HIGH"}}, [] {}, true},
      {"a rate with a comma after its digits", {{2, "38400,N,8,1"}}, [] {}, true},
  };
  // The rows ending in true must give this message; the others must read without it.
  droptest::RunLineCases("GAP", "DOOR.SYS", cases, "\xFE ERROR: Could not read from file: C:\\BBS\\DOOR.SYS");
}

TEST(DoorSys, AFileOfTwentyLinesReadsWithoutError) {
  DropRun run("GAP");
  run.Drop("DOOR.SYS", droptest::FirstLines(Fixture("DOOR.SYS"), 20));
  EXPECT_EQ(run.Read(), 0);
  EXPECT_FALSE(run.Failed()) << run.Message();
  EXPECT_TRUE(DoorState.AnsiGraphics);
  EXPECT_EQ(DoorState.UserAlias, "");
  EXPECT_FALSE(DoorState.ErrorCorrected);
}

}  // namespace
