// SFDOORS.DAT: the line table and its edge cases.
#include <gtest/gtest.h>

#include "app/check.h"
#include "door/state/door_state.h"
#include "drop_test.h"

namespace {

using droptest::DropRun;
using droptest::Fixture;

// The numbers beside the checks are line numbers in SFDOORS.DAT. The alias has no line of its own
// and equals the name; city and phone stay empty.
TEST(SfDoors, FixtureWalksTheLineTable) {
  DropRun run("SF");
  run.Drop("SFDOORS.DAT", Fixture("SFDOORS.DAT"));
  EXPECT_EQ(run.Read(), 0);
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.UserName, "JOHN SMITH");   // 2
  EXPECT_EQ(DoorState.UserAlias, "JOHN SMITH");
  EXPECT_EQ(DoorState.BaudRate, 9600);           // 5
  EXPECT_EQ(DoorState.ComPort, 2);               // 6
  EXPECT_EQ(DoorState.MinutesAllowed, 90);       // 7
  EXPECT_TRUE(DoorState.AnsiGraphics);           // 10 TRUE
  EXPECT_EQ(DoorState.SecurityLevel, 110);       // 11
  EXPECT_TRUE(DoorState.ErrorCorrected);         // 21 TRUE
  EXPECT_EQ(DoorState.NodeNumber, 3);            // 24
  EXPECT_EQ(DoorState.UserCity, "");
  EXPECT_EQ(DoorState.UserPhone, "");
  EXPECT_EQ(DoorStateJson().find("HUNTER2"), std::string::npos);  // line 3, the password
}

TEST(SfDoors, EdgeCases) {
  // Each entry changes one line of the fixture. Nothing but TRUE in capitals switches graphics on.
  // Port 65538 is 65536 + 2, so its low 16 bits give 2. The last entry sets fails, so its check is
  // empty and the error message is tested instead.
  const std::vector<droptest::LineCase> cases = {
      {"rate 0 is local whatever the port", {{5, "0"}}, [] { EXPECT_EQ(DoorState.BaudRate, 0); EXPECT_EQ(DoorState.ComPort, 2); }},
      {"FALSE", {{10, "FALSE"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"True", {{10, "True"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"an empty ANSI line", {{10, ""}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"line 21 FALSE", {{21, "FALSE"}}, [] { EXPECT_FALSE(DoorState.ErrorCorrected); }},
      {"a port number beyond 16 bits keeps its low 16 bits", {{6, "65538"}}, [] { EXPECT_EQ(DoorState.ComPort, 2); }},
      {"COM1 on line 6", {{6, "COM1"}}, [] {}, true},
  };
  droptest::RunLineCases("SF", "SFDOORS.DAT", cases, "\xFE ERROR reading from file: C:\\BBS\\SFDOORS.DAT!");
}

TEST(SfDoors, AFileOfElevenLinesReadsWithoutError) {
  DropRun run("SF");
  run.Drop("SFDOORS.DAT", droptest::FirstLines(Fixture("SFDOORS.DAT"), 11));
  EXPECT_EQ(run.Read(), 0);
  EXPECT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.SecurityLevel, 110);
  // A failed read leaves the node at 1, as the PCBoard tests show, so 0 means that the reader did
  // store a value for the missing line.
  EXPECT_EQ(DoorState.NodeNumber, 0);  // the missing line gives 0
  EXPECT_FALSE(DoorState.ErrorCorrected);
}

}  // namespace
