// The local text console over screen memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "door/platform/console.h"
#include "pc/bios.h"
#include "pc/memory.h"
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

// Scrolling and clearing copy whole rows at a time; cell by cell, as the window's rules say,
// they leave the same screen. Every window shape, in attributes that change between the
// clearings (the blank row kept for the last one must not leak into the next), on both pages.
TEST(Console, ScrollAndClearEqualCellByCell) {
  struct Window {
    int left, top, right, bottom;
  };
  const Window windows[] = {{1, 1, 80, 23}, {1, 1, 80, 25}, {1, 24, 80, 25}, {5, 3, 20, 10}, {1, 5, 40, 5},
                            {41, 1, 80, 25}, {80, 25, 80, 25}, {1, 1, 1, 25}, {2, 2, 79, 24}};
  for (const uint8_t mode : {3, 7}) {
    for (const Window& w : windows) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", window " << w.left << "," << w.top << "-" << w.right
                                      << "," << w.bottom);
      SimMachine m;
      pc::PokeB(pc::kBiosDataSegment, pc::kBdaVideoMode, mode);
      const uint16_t segment = pc::TextSegment();
      uint8_t* screen = pc::MemoryBase() + pc::Linear(segment, 0);
      for (int i = 0; i < 4000; ++i) screen[i] = static_cast<uint8_t>(i * 7 + i / 160);
      std::vector<uint8_t> expected(screen, screen + 4000);
      auto cell = [&](int column, int row) { return static_cast<size_t>((row - 1) * 160 + (column - 1) * 2); };
      auto blank = [&](int column, int row, uint8_t attribute) {
        expected[cell(column, row)] = ' ';
        expected[cell(column, row) + 1] = attribute;
      };
      ConsoleWindow(w.left, w.top, w.right, w.bottom);
      const int height = w.bottom - w.top + 1;

      // A line feed on the bottom row scrolls the window up one row.
      ConsoleAttribute = 0x1E;
      ConsoleMoveCursor(1, height);
      ConsoleWrite("\n");
      for (int r = w.top; r < w.bottom; ++r)
        for (int c = w.left; c <= w.right; ++c) {
          expected[cell(c, r)] = expected[cell(c, r + 1)];
          expected[cell(c, r) + 1] = expected[cell(c, r + 1) + 1];
        }
      for (int c = w.left; c <= w.right; ++c) blank(c, w.bottom, 0x1E);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), screen)) << "after the scroll";

      // The rest of a row from the cursor, in another attribute.
      ConsoleAttribute = 0x70;
      const int width = w.right - w.left + 1;
      ConsoleMoveCursor((width + 1) / 2, 1);
      ConsoleClearToLineEnd();
      for (int c = w.left + (width + 1) / 2 - 1; c <= w.right; ++c) blank(c, w.top, 0x70);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), screen)) << "after clearing to the line's end";

      // The whole window, in a third, then a scroll in the first again.
      ConsoleAttribute = 0x4F;
      ConsoleClearWindow();
      for (int r = w.top; r <= w.bottom; ++r)
        for (int c = w.left; c <= w.right; ++c) blank(c, r, 0x4F);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), screen)) << "after clearing the window";
      ConsoleAttribute = 0x1E;
      ConsoleMoveCursor(1, height);
      ConsoleWrite("\n");
      for (int r = w.top; r < w.bottom; ++r)
        for (int c = w.left; c <= w.right; ++c) blank(c, r, 0x4F);
      for (int c = w.left; c <= w.right; ++c) blank(c, w.bottom, 0x1E);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), screen)) << "after the second scroll";
    }
  }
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

// A scroll moves the window's rows up one, clears its bottom row in the current attribute
// and leaves every cell outside the window as it was, whatever the window's shape.
TEST(Console, ScrollMovesOnlyTheWindow) {
  const struct {
    int left, top, right, bottom;
  } windows[] = {{1, 1, 80, 25}, {1, 1, 80, 23}, {1, 5, 80, 9}, {1, 3, 40, 20}, {41, 3, 80, 20}, {10, 2, 12, 4}, {5, 7, 70, 7}};
  for (const auto& w : windows) {
    SCOPED_TRACE(testing::Message() << w.left << "," << w.top << " to " << w.right << "," << w.bottom);
    SimMachine m;
    auto cell = [](int column, int row) { return static_cast<uint8_t>(column * 3 + row * 7); };
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        pc::PokeB(pc::TextSegment(), static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2), cell(column, row));
        pc::PokeB(pc::TextSegment(), static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2 + 1), cell(row, column));
      }
    }
    ConsoleWindow(w.left, w.top, w.right, w.bottom);
    ConsoleAttribute = 0x4F;
    ConsoleMoveCursor(w.right - w.left + 1, w.bottom - w.top + 1);
    ConsoleWrite("z");  // the last cell: the window scrolls
    for (int row = 1; row <= 25; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const bool inside = column >= w.left && column <= w.right && row >= w.top && row <= w.bottom;
        uint8_t ch = cell(column, row), attr = cell(row, column);
        if (inside && row == w.bottom) {
          ch = ' ';
          attr = 0x4F;
        } else if (inside && row == w.bottom - 1 && column == w.right) {
          ch = 'z';
          attr = 0x4F;
        } else if (inside) {
          ch = cell(column, row + 1);
          attr = cell(row + 1, column);
        }
        ASSERT_EQ(m.Char(column, row), ch) << column << "," << row;
        ASSERT_EQ(m.Attr(column, row), attr) << column << "," << row;
      }
    }
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), w.bottom - w.top + 1);
  }
}

// The video mode the BIOS reports now decides the text segment, not the one at start.
TEST(Console, DrawsInTheSegmentOfTheCurrentMode) {
  SimMachine m;
  ConsoleWrite("c");
  pc::PokeB(pc::kBiosDataSegment, pc::kBdaVideoMode, 7);
  ConsoleWrite("m");
  const uint8_t glyphs[] = {'r', 'u', 'n'};
  ConsoleWriteGlyphs(glyphs, sizeof glyphs);
  pc::PokeB(pc::kBiosDataSegment, pc::kBdaVideoMode, 3);
  EXPECT_EQ(pc::PeekB(pc::kColourTextSegment, 0), 'c');
  EXPECT_EQ(pc::PeekB(pc::kColourTextSegment, 2), ' ');
  EXPECT_EQ(pc::PeekB(pc::kMonoTextSegment, 2), 'm');
  EXPECT_EQ(pc::PeekB(pc::kMonoTextSegment, 4), 'r');
  EXPECT_EQ(pc::PeekB(pc::kMonoTextSegment, 8), 'n');
  EXPECT_EQ(ConsoleCursorColumn(), 6);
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
