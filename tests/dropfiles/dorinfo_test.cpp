// DORINFO1.DEF: the line table and its edge cases.
#include <gtest/gtest.h>

#include "door/state/door_state.h"
#include "drop_test.h"

namespace {

using droptest::DropRun;
using droptest::Fixture;

// The rate is the number before the blank in "2400 BAUD,N,8,1". The file has no line of its own
// for an alias, so the joined first and last name serves as both name and alias.
TEST(DorInfo, FixtureWalksTheLineTable) {
  DropRun run("RBBS");
  run.Drop("DORINFO1.DEF", Fixture("DORINFO1.DEF"));
  EXPECT_EQ(run.Read(), 0);
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.ComPort, 1);                    // 4  COM1
  EXPECT_EQ(DoorState.BaudRate, 2400);                // 5  "2400 BAUD,N,8,1"
  EXPECT_EQ(DoorState.UserName, "JOHN SMITH");        // 7 + 8
  EXPECT_EQ(DoorState.UserAlias, "JOHN SMITH");
  EXPECT_EQ(DoorState.UserCity, "SPRINGFIELD, IL");   // 9
  EXPECT_TRUE(DoorState.AnsiGraphics);                // 10 "1"
  EXPECT_EQ(DoorState.SecurityLevel, 110);            // 11
  EXPECT_EQ(DoorState.MinutesAllowed, 90);            // 12
  // Not in this file: start-up values.
  EXPECT_EQ(DoorState.NodeNumber, 1);
  // No line gives a phone number or error correction either, so both keep their empty start-up
  // state.
  EXPECT_EQ(DoorState.UserPhone, "");
  EXPECT_FALSE(DoorState.ErrorCorrected);
}

TEST(DorInfo, EdgeCases) {
  // Unlike DOOR.SYS, the rate is read even when the port is 0, so COM0 alone leaves 2400 standing.
  // The joined name holds at most 255 characters: 200 of the first name, one blank and 54 of the
  // last. For graphics 0 and 2 both mean no ANSI; the fixture's 1 turns it on.
  const std::vector<droptest::LineCase> cases = {
      {"COM0 with a rate of 0 is a local call", {{4, "COM0"}, {5, "0 BAUD,N,8,1"}},
       [] { EXPECT_EQ(DoorState.ComPort, 0); EXPECT_EQ(DoorState.BaudRate, 0); }},
      {"the rate is read whatever the port", {{4, "COM0"}}, [] { EXPECT_EQ(DoorState.BaudRate, 2400); }},
      {"a port line shorter than four characters is port 0", {{4, "CO"}}, [] { EXPECT_EQ(DoorState.ComPort, 0); }},
      {"an empty last name leaves one blank after the first", {{8, ""}},
       [] { EXPECT_EQ(DoorState.UserName, "JOHN "); EXPECT_EQ(DoorState.UserAlias, "JOHN "); }},
      {"the joined name is cut at 255", {{7, std::string(200, 'A')}, {8, std::string(200, 'B')}},
       [] { EXPECT_EQ(DoorState.UserName, std::string(200, 'A') + " " + std::string(54, 'B')); }},
      {"graphics 0", {{10, "0"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"graphics 2", {{10, "2"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"a comma straight after the rate's digits", {{5, "2400,N,8,1"}}, [] {}, true},
      {"letters as the security level", {{11, "HIGH"}}, [] {}, true},
  };
  // Both error rows must end in this text: a number with a comma or letters against it stops the
  // reading.
  droptest::RunLineCases("RBBS", "DORINFO1.DEF", cases, "\xFE ERROR reading from file: C:\\BBS\\DORINFO1.DEF");
}

}  // namespace
