// TRIBBS.SYS: the line table and its edge cases.
#include <gtest/gtest.h>

#include "app/check.h"
#include "door/state/door_state.h"
#include "drop_test.h"

namespace {

using droptest::DropRun;
using droptest::Fixture;

// The numbers beside the checks are line numbers in TRIBBS.SYS. Unlike SFDOORS.DAT, this file has
// a line for the alias, so name and alias must differ here; a reader that copied the name would
// fail.
TEST(TriBbs, FixtureWalksTheLineTable) {
  DropRun run("TRIBBS");
  run.Drop("TRIBBS.SYS", Fixture("TRIBBS.SYS"));
  EXPECT_EQ(run.Read(), 0);
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.UserName, "JOHN SMITH");   // 2
  EXPECT_EQ(DoorState.SecurityLevel, 110);       // 4
  EXPECT_TRUE(DoorState.AnsiGraphics);           // 6 Y
  EXPECT_EQ(DoorState.MinutesAllowed, 90);       // 7
  EXPECT_EQ(DoorState.NodeNumber, 3);            // 11
  EXPECT_EQ(DoorState.ComPort, 2);               // 12
  EXPECT_EQ(DoorState.BaudRate, 9600);           // 13
  EXPECT_TRUE(DoorState.ErrorCorrected);         // 16 Y
  EXPECT_EQ(DoorState.UserAlias, "JOHNNY");      // 19
  EXPECT_EQ(DoorState.UserCity, "");
  EXPECT_EQ(DoorState.UserPhone, "");
  EXPECT_EQ(DoorStateJson().find("HUNTER2"), std::string::npos);  // line 3, the password
}

TEST(TriBbs, EdgeCases) {
  // Graphics needs a capital Y; a small y or an empty line counts as no. A rate of 0 leaves the
  // port number as read, here 2. The last entry expects the read error, so it has no field to
  // check.
  const std::vector<droptest::LineCase> cases = {
      {"N", {{6, "N"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"y in small letters", {{6, "y"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"an empty ANSI line", {{6, ""}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"rate 0 is local whatever line 12 says", {{13, "0"}}, [] { EXPECT_EQ(DoorState.BaudRate, 0); EXPECT_EQ(DoorState.ComPort, 2); }},
      {"line 16 N", {{16, "N"}}, [] { EXPECT_FALSE(DoorState.ErrorCorrected); }},
      {"COM1 on line 12", {{12, "COM1"}}, [] {}, true},
  };
  droptest::RunLineCases("TRIBBS", "TRIBBS.SYS", cases, "\xFE ERROR reading from file: C:\\BBS\\TRIBBS.SYS!");
}

TEST(TriBbs, AFileOfThirteenLinesReadsWithoutError) {
  DropRun run("TRIBBS");
  run.Drop("TRIBBS.SYS", droptest::FirstLines(Fixture("TRIBBS.SYS"), 13));
  EXPECT_EQ(run.Read(), 0);
  EXPECT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.BaudRate, 9600);
  EXPECT_EQ(DoorState.UserAlias, "");
  EXPECT_FALSE(DoorState.ErrorCorrected);
}

}  // namespace
