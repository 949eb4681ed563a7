// The local text console over screen memory.
#include <gtest/gtest.h>

#include "door/platform/console.h"
#include "sim_machine.h"

namespace {

using skribtest::SimMachine;

TEST(Console, WrapAndScrollStayInsideTheWindow) {
  SimMachine m;
  ConsoleWindow(1, 24, 80, 25);
  ConsoleWrite("status 24");
  ConsoleMoveCursor(1, 2);
  ConsoleWrite("status 25");
  ConsoleWindow(1, 1, 80, 23);
  for (int i = 0; i < 30; ++i) ConsoleWrite("line " + std::to_string(i) + "\r\n");
  ConsoleWrite(std::string(85, 'x'));  // wraps onto the next row
  EXPECT_EQ(m.RowText(24), "status 24");
  EXPECT_EQ(m.RowText(25), "status 25");
  EXPECT_EQ(m.RowText(1), "line 9");
  EXPECT_EQ(m.RowText(21), "line 29");
  EXPECT_EQ(m.RowText(22), std::string(80, 'x'));
  EXPECT_EQ(m.RowText(23), "xxxxx");
  EXPECT_EQ(ConsoleCursorColumn(), 6);
  EXPECT_EQ(ConsoleCursorRow(), 23);
}

TEST(Console, ByteRules) {
  SimMachine m;
  ConsoleWindow(5, 3, 20, 10);
  ConsoleWrite("ab\b\b\b\bX");  // backspace stops at the window's left edge, erases nothing
  EXPECT_EQ(m.Char(5, 3), 'X');
  EXPECT_EQ(m.Char(6, 3), 'b');
  ConsoleWrite("\n");  // down one row, same column
  EXPECT_EQ(ConsoleCursorColumn(), 2);
  EXPECT_EQ(ConsoleCursorRow(), 2);
  ConsoleWrite("\r\x1B\a");
  EXPECT_EQ(m.Char(5, 4), 27);  // ESC is drawn as its glyph
  EXPECT_EQ(m.sim.beeps, 1);
  EXPECT_EQ(ConsoleCursorColumn(), 2);
}

TEST(Console, InvalidWindowAndOutsidePositionsAreIgnored) {
  SimMachine m;
  ConsoleWindow(1, 1, 80, 23);
  ConsoleMoveCursor(10, 5);
  const struct { int l, t, r, b; } bad[] = {{0, 1, 80, 23}, {1, 1, 81, 23}, {10, 5, 9, 6}, {1, 20, 80, 26}, {1, 5, 80, 4}};
  for (const auto& w : bad) {
    ConsoleWindow(w.l, w.t, w.r, w.b);
    EXPECT_EQ(ConsoleCurrentWindow().bottom, 23);
    EXPECT_EQ(ConsoleCursorColumn(), 10);
  }
  ConsoleMoveCursor(81, 1);
  ConsoleMoveCursor(1, 24);
  ConsoleMoveCursor(0, 3);
  EXPECT_EQ(ConsoleCursorColumn(), 10);
  EXPECT_EQ(ConsoleCursorRow(), 5);
}

TEST(Console, ClearsUseTheCurrentAttribute) {
  SimMachine m;
  ConsoleWrite("hello world");
  ConsoleMoveCursor(6, 1);
  ConsoleAttribute = 0x1E;
  ConsoleClearToLineEnd();
  EXPECT_EQ(m.RowText(1), "hello");
  EXPECT_EQ(m.Attr(80, 1), 0x1E);
  EXPECT_EQ(ConsoleCursorColumn(), 6);
  ConsoleWindow(1, 1, 80, 23);
  ConsoleClearWindow();
  EXPECT_EQ(m.Attr(1, 23), 0x1E);
  EXPECT_EQ(m.Attr(1, 24), 0x07);
}

TEST(Console, DelayAndClockRunOnTheVirtualClock) {
  SimMachine m;
  m.sim.SetClock(host::ClockAt(23, 59, 59, 50));
  const ClockTimeOfDay before = ClockTime();
  EXPECT_EQ(before.Hour, 23);
  EXPECT_EQ(before.Hundredths, 50);
  ConsoleDelay(180'000);
  const ClockTimeOfDay after = ClockTime();
  EXPECT_EQ(after.Hour, 0);
  EXPECT_EQ(after.Minute, 2);
  EXPECT_EQ(after.Second, 59);
}

TEST(Console, ReadLineEditsWithBackspace) {
  SimMachine m;
  m.sim.TypeKeys("Jxo\bhn");
  m.sim.PressExtended(0x48);  // an arrow has no place in a line
  m.sim.TypeKeys(" Doe\r");
  std::string name;
  ConsoleReadLine(name, 255);
  EXPECT_EQ(name, "Jxhn Doe");
  EXPECT_EQ(m.RowText(1), "Jxhn Doe");
}

}  // namespace
