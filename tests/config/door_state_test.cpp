// DoorState's initial values, and texts cut at their bound.
#include <gtest/gtest.h>

#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "sim_machine.h"

namespace {

TEST(DoorState, InitialValuesComeBackWithAReset) {
  skribtest::SimMachine m;
  // These fields are set to values other than their initial ones, so the checks below fail if the
  // reset misses them: 5 minutes must become 60 again, and segment B000 must become B800.
  DoorState.UserName = "someone";
  DoorState.MinutesAllowed = 5;
  DoorState.AnsiGraphics = false;
  DoorState.VideoSegment = 0xB000;
  ResetDoorLibrary();
  const DoorStateRecord& s = DoorState;
  EXPECT_TRUE(s.UserName.empty() && s.UserFirstName.empty() && s.DoorTitle.empty() && s.UserCity.empty() &&
              s.UserPhone.empty() && s.ConfigLine3.empty() && s.ConfigLine4.empty() && s.DropFilePath.empty() &&
              s.UserAlias.empty());
  EXPECT_TRUE(s.AnsiGraphics);
  EXPECT_EQ(s.SecurityLevel, 0);
  EXPECT_EQ(s.BaudRate, 0);
  EXPECT_EQ(s.MinutesAllowed, 60);
  EXPECT_EQ(s.LockedRate, 0);
  EXPECT_FALSE(s.ErrorCorrected);
  EXPECT_EQ(s.NodeNumber, 1);
  EXPECT_EQ(s.IrqOverride, 0);
  EXPECT_EQ(s.VideoSegment, 0xB800);
  EXPECT_EQ(s.ComPort, 0);
  EXPECT_EQ(s.LogonTime.Hour + s.LogonTime.Minute + s.LogonTime.Second, 0);
  EXPECT_EQ(s.MultitaskerPresent, 0);
}

// The bound holds for construction and for assignment alike, and longer input is cut silently.
TEST(DoorState, TextsAreCutAtTheirBound) {
  DoorText text = std::string(300, 'a');
  EXPECT_EQ(text.size(), 255u);
  text = std::string(255, 'b');
  EXPECT_EQ(text.size(), 255u);
  // 101 characters go in and 79 stay: the x and the first 78 of the 100 y.
  BoundedText<79> entry = std::string("x") + std::string(100, 'y');
  EXPECT_EQ(entry.str(), "x" + std::string(78, 'y'));
  const DoorText copy = text;  // a copy keeps the bound
  EXPECT_EQ(copy.size(), 255u);
  // The length 3 is given explicitly, because a string built from the bare literal would stop at
  // the zero byte.
  EXPECT_EQ(DoorText(std::string("a\0b", 3)).size(), 3u);  // a zero byte is a character
}

}  // namespace
