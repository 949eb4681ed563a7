// The sysop's function keys at the local keyboard.
#include <gtest/gtest.h>

#include <string>

#include "door/console/door_console.h"
#include "door/sysop/chat.h"
#include "door/sysop/status_bar.h"
#include "door/sysop/sysop_keys.h"
#include "door_screen.h"

namespace {

using skribtest::SimMachine;
using sysoptest::Cells;
using sysoptest::StartDoorScreen;

// Each test draws the door's screen on a fresh simulated machine, queues keystrokes, and lets the
// door's own read calls act on them. ReadLocalKey gives 0 for a function key it has dealt with,
// while DoorReadKey goes on to the next ordinary character. Keys that end the door are read inside
// m.Run, which hands back the exit code. DoorState values a test depends on are set before
// StartDoorScreen, because that call draws the status bar from them.
constexpr uint8_t kF1 = 0x3B, kF5 = 0x3F, kF6 = 0x40, kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kHome = 0x47;

TEST(SysopKeys, OrdinaryKeysComeBackAsTheirCharacter) {
  SimMachine m;
  StartDoorScreen();
  m.sim.TypeKeys("a\r\x1b");
  EXPECT_EQ(ReadLocalKey(), 'a');
  EXPECT_EQ(ReadLocalKey(), 13);
  EXPECT_EQ(ReadLocalKey(), 27);
}

TEST(SysopKeys, F7GivesFiveMinutesAndTheBarShowsThemAtOnce) {
  SimMachine m;
  DoorState.MinutesAllowed = 10;
  StartDoorScreen();
  // Pins the bar's starting text, so that the 15 found later must come from a redraw during the
  // key read.
  ASSERT_NE(m.RowText(25).find("Time Left : 10"), std::string::npos) << m.RowText(25);
  m.sim.PressExtended(kF7);
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_EQ(DoorState.MinutesAllowed, 15);
  EXPECT_NE(m.RowText(25).find("Time Left : 15"), std::string::npos) << m.RowText(25);
}

TEST(SysopKeys, F6WithThreeMinutesLeftEndsTheDoorWithTheTimeMessage) {
  SimMachine m;
  DoorState.MinutesAllowed = 3;
  StartDoorScreen();
  m.sim.PressExtended(kF6);
  // The door ends inside DoorReadKey, so the failure line is reached only if F6 let the read
  // return.
  const int code = m.Run([] {
    DoorReadKey();
    ADD_FAILURE() << "a key came back";
  });
  EXPECT_EQ(code, 0);
  // Five minutes come off three without a stop at zero: 3 - 5 = -2.
  EXPECT_EQ(DoorState.MinutesAllowed, -2);
  bool shown = false;
  for (int row = 1; row <= 23; ++row) shown |= m.RowText(row) == "Sorry, your time has expired!";
  EXPECT_TRUE(shown);
  EXPECT_LT(m.sim.Now(), host::ClockAt(12, 0, 5));  // at once, not after a minute
}

TEST(SysopKeys, HomeSwitchesPagesEachTimeOnClearedRows) {
  SimMachine m;
  DoorState.UserName = "Ann Example";
  StartDoorScreen();
  const std::string callerPage24 = m.RowText(24), callerPage25 = m.RowText(25);
  // Marks where neither page writes: a page drawn over the old rows would keep them.
  auto mark = [] {
    // Column 80 of row 24, counted from zero: 23 * 160 + 79 * 2 = 3838. The next line does the
    // same for row 25.
    pc::PokeB(DoorState.VideoSegment, 23 * 160 + 79 * 2, '#');
    pc::PokeB(DoorState.VideoSegment, 24 * 160 + 79 * 2, '#');
  };
  mark();
  m.sim.PressExtended(kHome);
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_TRUE(StatusHelpPage);
  EXPECT_EQ(m.RowText(24).find("Ann"), std::string::npos);
  EXPECT_NE(m.RowText(24).find("[F6] Take 5 Minutes"), std::string::npos);
  EXPECT_NE(m.RowText(25).find("[F10] Chat Mode"), std::string::npos);
  // The marks must be gone, which shows that the rows were blanked before the help page was drawn.
  EXPECT_EQ(m.Char(80, 24), ' ');
  EXPECT_EQ(m.Char(80, 25), ' ');
  EXPECT_EQ(m.Attr(80, 25), 0x70);

  // Marked again because the way back to the caller's page has to clear the rows as well.
  mark();
  m.sim.PressExtended(kHome);
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_FALSE(StatusHelpPage);
  EXPECT_EQ(m.RowText(24), callerPage24);
  EXPECT_EQ(m.RowText(25), callerPage25);
  EXPECT_EQ(m.Char(80, 24), ' ');
}

TEST(SysopKeys, OtherExtendedKeysAreSwallowed) {
  const struct {
    uint8_t scan;
    const char* key;
  } keys[] = {{kF1, "F1"},        {0x3C, "F2"},       {kF5, "F5"},       {kF8, "F8"},     {0x48, "up"},
              {0x50, "down"},     {0x4B, "left"},     {0x4D, "right"},   {0x49, "PgUp"},  {0x4F, "End"},
              {0x52, "Insert"},   {0x53, "Delete"},   {0x2D, "Alt+X"},   {0x1E, "Alt+A"}, {0x85, "F11"},
              {0x5E, "Ctrl+F1"},  {0x00, "scan 0"}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.key);
    SimMachine m;
    StartDoorScreen();
    DoorWrite("prompt: ");
    const std::vector<uint8_t> before = Cells();
    m.sim.PressExtended(k.scan);
    // This key gives DoorReadKey something to return; had the extended key leaked through, it
    // would have come back first.
    m.sim.TypeKeys("k");
    EXPECT_EQ(DoorReadKey(), 'k');  // the program sees only the next key
    EXPECT_EQ(Cells(), before);
    // With nothing set here the minutes stand at 60; a key mistaken for F6 or F7 would leave 55 or
    // 65.
    EXPECT_EQ(DoorState.MinutesAllowed, 60);
    EXPECT_FALSE(StatusHelpPage);
    EXPECT_FALSE(InChat);
    EXPECT_TRUE(m.sim.shellRuns.empty());
  }
}

TEST(SysopKeys, F9EndsTheDoorWithExitCodeZeroAndNoMessage) {
  SimMachine m;
  StartDoorScreen();
  DoorWrite("Add a line? ");
  const std::vector<uint8_t> before = Cells();
  m.sim.PressExtended(kF9);
  m.sim.TypeKeys("y");
  const int code = m.Run([] {
    DoorReadKey();
    ADD_FAILURE() << "a key came back";
  });
  EXPECT_EQ(code, 0);
  // Row 1 keeps the prompt and the rows below it stay empty, so neither a message nor the queued
  // 'y' was printed.
  EXPECT_EQ(sysoptest::RowText(Cells(), 1), sysoptest::RowText(before, 1));
  for (int row = 2; row <= 23; ++row) EXPECT_EQ(m.RowText(row), "") << row;
  EXPECT_EQ(m.sim.KeysPending(), 1u);  // the key after F9 is never read
}

}  // namespace
