// CHAIN.TXT: the line table, the seconds left and the rate as its BBS writes them.
#include <gtest/gtest.h>

#include "door/state/door_state.h"
#include "drop_test.h"

namespace {

using droptest::DropRun;
using droptest::Fixture;

// Feeds a CHAIN.TXT file to the reader and checks the DoorState fields it fills. Drop places the
// fixture, Read parses it, and the expectations follow the line numbers noted beside them. The
// edge cases then replace single lines to pin down number conversion and the files that must be
// refused.
TEST(ChainTxt, FixtureWalksTheLineTable) {
  DropRun run("WWIV");
  run.Drop("CHAIN.TXT", Fixture("CHAIN.TXT"));
  EXPECT_EQ(run.Read(), 0);
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.UserAlias, "JOHNNY");      // 2
  EXPECT_EQ(DoorState.UserName, "JOHN SMITH");   // 3
  EXPECT_EQ(DoorState.SecurityLevel, 110);       // 11
  EXPECT_TRUE(DoorState.AnsiGraphics);           // 14 "1"
  EXPECT_EQ(DoorState.MinutesAllowed, 90);       // 16 5400 seconds
  EXPECT_EQ(DoorState.BaudRate, 9600);           // 20
  EXPECT_EQ(DoorState.ComPort, 2);               // 21
  // The city is empty, the node is 1 and the connection flag is off after reading this fixture.
  EXPECT_EQ(DoorState.UserCity, "");
  EXPECT_EQ(DoorState.NodeNumber, 1);
  EXPECT_FALSE(DoorState.ErrorCorrected);
}

// Seconds become minutes in two steps, both toward zero: 2712.00 becomes 2712, then 2712 / 60 =
// 45, and -61.5 becomes -61, then -1. 4000000 seconds are 66666 minutes, which wrap to 66666 -
// 65536 = 1130 in 16 bits. A final true marks a line that makes the whole read fail, and KB in
// capitals is the one word accepted here as a rate.
TEST(ChainTxt, EdgeCases) {
  const std::vector<droptest::LineCase> cases = {
      {"3600 seconds", {{16, "3600"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, 60); }},
      {"3599 seconds", {{16, "3599"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, 59); }},
      {"59 seconds: the time is up", {{16, "59"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, 0); }},
      // The BBS writes the seconds with a fraction: dropped toward zero first.
      {"    2712.00 as the BBS writes it", {{16, "    2712.00"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, 45); }},
      {"3600.0", {{16, "3600.0"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, 60); }},
      {"3599.99 is still 59 minutes", {{16, "3599.99"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, 59); }},
      {"-61.5 rounds toward zero", {{16, "-61.5"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, -1); }},
      {"more minutes than 16 bits hold keep their low 16 bits", {{16, "4000000"}},
       [] { EXPECT_EQ(DoorState.MinutesAllowed, static_cast<int16_t>(66666)); }},
      // A local logon puts KB where the rate goes.
      {"KB as the rate is a local call", {{20, "KB"}}, [] { EXPECT_EQ(DoorState.BaudRate, 0); EXPECT_EQ(DoorState.ComPort, 2); }},
      {"rate 0 is local whatever line 21 says", {{20, "0"}}, [] { EXPECT_EQ(DoorState.BaudRate, 0); }},
      {"ANSI 0", {{14, "0"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"an empty ANSI line", {{14, ""}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"alias and name stay apart", {{2, "ALIAS"}, {3, "FULL NAME"}},
       [] { EXPECT_EQ(DoorState.UserAlias, "ALIAS"); EXPECT_EQ(DoorState.UserName, "FULL NAME"); }},
      {"a fraction with letters", {{16, "2712.0x"}}, [] {}, true},
      {"a point with no whole part", {{16, ".5"}}, [] {}, true},
      {"two points", {{16, "27.12.00"}}, [] {}, true},
      {"kb in small letters", {{20, "kb"}}, [] {}, true},
      {"any other word as the rate", {{20, "LOCAL"}}, [] {}, true},
      {"letters as the security level", {{11, "HIGH"}}, [] {}, true},
  };
  // The blank after \xFE ends the hex escape; an E directly behind it would be taken as another
  // digit.
  droptest::RunLineCases("WWIV", "CHAIN.TXT", cases, "\xFE ERROR reading from file: C:\\BBS\\CHAIN.TXT!");
}

}  // namespace
