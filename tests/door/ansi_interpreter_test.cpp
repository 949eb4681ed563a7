// The local ANSI interpreter: bytes in, screen cells, attribute and cursor out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/console/ansi.h"
#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "pc/bios.h"
#include "pc/memory.h"
#include "sim_machine.h"

namespace {

using skribtest::SimMachine;

// The door's screen: every cell a dot, the window rows 1 to 23.
void DottedScreen() {
  for (uint16_t cell = 0; cell < 80 * 25; ++cell) {
    pc::PokeB(pc::TextSegment(), static_cast<uint16_t>(cell * 2), '.');
    pc::PokeB(pc::TextSegment(), static_cast<uint16_t>(cell * 2 + 1), 7);
  }
  ConsoleWindow(1, 1, 80, 23);
}

void Feed(std::string_view bytes) {
  for (char c : bytes) AnsiWriteChar(static_cast<uint8_t>(c));
}

const std::string kDots(80, '.');
std::string Dots(int n) { return std::string(static_cast<size_t>(n), '.'); }

struct RowCheck {
  int row;
  std::string text;  // the row without trailing blanks
};

struct Case {
  const char* name;
  int column, row;   // cursor before
  uint8_t attribute;  // before
  std::string input;
  int endColumn, endRow;
  uint8_t endAttribute;
  std::vector<RowCheck> rows;
};

TEST(AnsiInterpreter, BytesToCellsAttributeAndCursor) {
  const std::string esc = "\x1B";
  const std::vector<Case> cases = {
      // colours
      {"SGR without parameters does nothing", 10, 10, 0x1E, esc + "[m", 10, 10, 0x1E, {{10, kDots}}},
      {"SGR 0 resets to 7", 10, 10, 0x1E, esc + "[0m", 10, 10, 0x07, {}},
      {"bright, empty parameter, blink", 10, 10, 0x07, esc + "[1;;5m", 10, 10, 0x87, {}},
      {"blink bright red on blue", 10, 10, 0x07, esc + "[0;5;1;31;44m", 10, 10, 0x9C, {}},
      {"red on green keeps bright", 10, 10, 0x0F, esc + "[31;42m", 10, 10, 0x2C, {}},
      {"unknown SGR parameters are ignored", 10, 10, 0x1E, esc + "[22;38;49;7m", 10, 10, 0x1E, {}},
      // cursor position
      {"row only", 10, 10, 7, esc + "[5H", 1, 5, 7, {}},
      {"row and column", 10, 10, 7, esc + "[5;10H", 10, 5, 7, {}},
      {"capital F positions too", 10, 10, 7, esc + "[5;10F", 10, 5, 7, {}},
      {"row and semicolon, no column: nothing", 10, 10, 7, esc + "[5;H", 10, 10, 7, {}},
      {"leading semicolon shows the rest as text", 10, 10, 7, esc + "[;5H", 12, 10, 7, {{10, Dots(9) + "5H" + Dots(69)}}},
      {"row 257 is row 1 (low 8 bits)", 10, 10, 7, esc + "[257;1H", 1, 1, 7, {}},
      {"row 24 is outside the window", 10, 10, 7, esc + "[24;1H", 10, 10, 7, {}},
      {"column 81 is outside the window", 10, 10, 7, esc + "[1;81H", 10, 10, 7, {}},
      {"home without parameters", 10, 10, 7, esc + "[H", 1, 1, 7, {}},
      {"home with capital F", 10, 10, 7, esc + "[F", 1, 1, 7, {}},
      {"lower-case f is dropped", 10, 10, 7, esc + "[f", 10, 10, 7, {{10, kDots}}},
      {"lower-case f with parameters does nothing", 10, 10, 7, esc + "[5;5f", 10, 10, 7, {{10, kDots}}},
      // relative moves
      {"up one", 10, 10, 7, esc + "[A", 10, 9, 7, {}},
      {"down one", 10, 10, 7, esc + "[B", 10, 11, 7, {}},
      {"right one", 10, 10, 7, esc + "[C", 11, 10, 7, {}},
      {"left one", 10, 10, 7, esc + "[D", 9, 10, 7, {}},
      {"up at row 1 stays", 10, 1, 7, esc + "[A", 10, 1, 7, {}},
      {"left at column 1 stays", 1, 10, 7, esc + "[D", 1, 10, 7, {}},
      {"down at row 23 stays", 10, 23, 7, esc + "[B", 10, 23, 7, {}},
      {"up 99 at row 3 stays", 10, 3, 7, esc + "[99A", 10, 3, 7, {}},
      {"up 2", 10, 3, 7, esc + "[2A", 10, 1, 7, {}},
      {"down 3", 10, 3, 7, esc + "[3B", 10, 6, 7, {}},
      {"right 70", 10, 3, 7, esc + "[70C", 80, 3, 7, {}},
      {"right 71 leaves the window", 10, 3, 7, esc + "[71C", 10, 3, 7, {}},
      {"left 9", 10, 3, 7, esc + "[9D", 1, 3, 7, {}},
      {"a count of 0 does not move", 10, 3, 7, esc + "[0B", 10, 3, 7, {}},
      {"only the first count counts", 10, 3, 7, esc + "[2;9B", 10, 5, 7, {}},
      {"count wraps at 16 bits", 10, 3, 7, esc + "[65537B", 10, 4, 7, {}},
      {"up 258 from row 3 lands on row 1 (low 8 bits)", 10, 3, 7, esc + "[258A", 10, 1, 7, {}},
      // erasing
      {"erase to end of line", 5, 2, 0x1E, esc + "[K", 5, 2, 0x1E, {{1, kDots}, {2, "...."}, {3, kDots}}},
      {"erase line with a parameter does nothing", 5, 2, 7, esc + "[0K", 5, 2, 7, {{2, kDots}}},
      {"erase display without parameter does nothing", 5, 2, 7, esc + "[J", 5, 2, 7, {{1, kDots}}},
      {"erase display 1 does nothing", 5, 2, 7, esc + "[1J", 5, 2, 7, {{1, kDots}}},
      {"erase display 2 clears rows 1-23 only", 5, 2, 7, esc + "[2J", 1, 1, 7, {{1, ""}, {23, ""}, {24, kDots}, {25, kDots}}},
      // save and restore
      {"restore before any save goes home", 10, 10, 7, esc + "[u", 1, 1, 7, {}},
      {"save, move, restore", 7, 4, 7, esc + "[s" + esc + "[20;30H" + esc + "[u", 7, 4, 7, {}},
      {"save with parameters does nothing", 7, 4, 7, esc + "[1s" + esc + "[20;30H" + esc + "[u", 1, 1, 7, {}},
      // ESC that starts no sequence
      {"ESC x shows the ESC glyph and x", 1, 1, 7, esc + "x", 3, 1, 7, {{1, "\x1Bx" + Dots(78)}}},
      {"ESC ESC [ C: one glyph, then the move", 1, 1, 7, esc + esc + "[C", 3, 1, 7, {{1, "\x1B" + Dots(79)}}},
      {"ESC ESC [ 2 J: a glyph, then the clear", 1, 1, 7, esc + esc + "[2J", 1, 1, 7, {{1, ""}}},
      {"ESC ends an unfinished sequence and is lost", 1, 1, 7, esc + "[1" + esc + "[2J", 4, 1, 7, {{1, "[2J" + Dots(77)}, {2, kDots}}},
      {"ESC [ ESC: the ESC breaks the sequence", 1, 1, 7, esc + "[" + esc + "ab", 3, 1, 7, {{1, "ab" + Dots(78)}}},
      {"a private sequence shows its tail", 1, 1, 7, esc + "[?7h", 3, 1, 7, {{1, "7h" + Dots(78)}}},
      {"an unknown final byte does nothing", 1, 1, 0x1E, esc + "[5;5z", 1, 1, 0x1E, {{1, kDots}}},
      // plain-text controls
      {"tab at column 1", 1, 1, 7, "\t", 9, 1, 7, {{1, "        " + Dots(72)}}},
      {"tab at column 8", 8, 1, 7, "\t", 9, 1, 7, {{1, Dots(7) + " " + Dots(72)}}},
      {"tab at column 9", 9, 1, 7, "\t", 17, 1, 7, {}},
      {"tab at column 75 runs to the next row", 75, 1, 7, "\t", 1, 2, 7, {{1, Dots(74)}, {2, kDots}}},
      {"backspace at column 1 does nothing", 1, 1, 7, "\b", 1, 1, 7, {{1, kDots}}},
      {"backspace erases left of the cursor", 5, 1, 7, "\b", 4, 1, 7, {{1, "... " + Dots(76)}}},
      {"delete erases left of the cursor", 5, 1, 7, "\x7F", 4, 1, 7, {{1, "... " + Dots(76)}}},
      {"delete at column 1 does nothing", 1, 1, 7, "\x7F", 1, 1, 7, {{1, kDots}}},
      {"form feed clears the window", 5, 5, 7, "\f", 1, 1, 7, {{1, ""}, {23, ""}, {24, kDots}}},
      {"byte 0 is ignored", 1, 1, 7, std::string("a\0b", 3), 3, 1, 7, {{1, "ab" + Dots(78)}}},
      {"CR LF move the cursor", 5, 5, 7, "x\r\ny", 2, 6, 7, {{5, "....x" + Dots(75)}, {6, "y" + Dots(79)}}},
      {"text takes the attribute", 1, 1, 7, esc + "[1;33;44mA", 2, 1, 0x1E, {{1, "A" + Dots(79)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    DottedScreen();
    ConsoleMoveCursor(c.column, c.row);
    ConsoleAttribute = c.attribute;
    Feed(c.input);
    EXPECT_EQ(ConsoleCursorColumn(), c.endColumn);
    EXPECT_EQ(ConsoleCursorRow(), c.endRow);
    EXPECT_EQ(ConsoleAttribute, c.endAttribute);
    EXPECT_TRUE(EscapeBuffer.empty());
    for (const RowCheck& r : c.rows) EXPECT_EQ(m.RowText(r.row), r.text) << "row " << r.row;
  }
}

TEST(AnsiInterpreter, TextTakesTheColourOfTheSequenceBeforeIt) {
  SimMachine m;
  DottedScreen();
  Feed("\x1B[1;33;44mA\x1B[0mB");
  EXPECT_EQ(m.Attr(1, 1), 0x1E);
  EXPECT_EQ(m.Attr(2, 1), 0x07);
}

TEST(AnsiInterpreter, SplitSequenceCompletesAcrossTwoWrites) {
  SimMachine m;
  DottedScreen();
  ConsoleAttribute = 7;
  LocalWrite("x\x1B[1;3");
  EXPECT_EQ(ConsoleAttribute, 7);
  EXPECT_EQ(EscapeBuffer, "\x1B[1;3");
  LocalWrite("1my");
  EXPECT_EQ(ConsoleAttribute, 0x0C);
  EXPECT_EQ(m.RowText(1), "xy" + Dots(78));
  EXPECT_EQ(m.Attr(2, 1), 0x0C);
  // Split right after the ESC and after the bracket, too.
  LocalWrite("\x1B");
  LocalWrite("[");
  LocalWrite("5;9H");
  EXPECT_EQ(ConsoleCursorColumn(), 9);
  EXPECT_EQ(ConsoleCursorRow(), 5);
}

TEST(AnsiInterpreter, OverlongParametersAreCutAndTextStillAppears) {
  SimMachine m;
  DottedScreen();
  ConsoleAttribute = 0x1E;
  std::string input = "\x1B[" + std::string(300, '9');
  Feed(input);
  EXPECT_EQ(EscapeBuffer.size(), 255u);
  Feed("mhello");
  EXPECT_TRUE(EscapeBuffer.empty());
  EXPECT_EQ(m.RowText(1), "hello" + Dots(75));
  // The digits past the cap are lost: 253 zeros keep room for none, so the "1" is dropped
  // and the parameter reads 0.
  ConsoleAttribute = 0x1E;
  Feed("\x1B[" + std::string(253, '0') + "1m");
  EXPECT_EQ(ConsoleAttribute, 0x07);
  // Semicolons count against the cap as well, and the list still ends cleanly.
  Feed("\x1B[1" + std::string(400, ';') + "1mok");
  EXPECT_EQ(m.RowText(1), "hellook" + Dots(73));
}

TEST(AnsiInterpreter, StatusRowsAreNeverTouched) {
  SimMachine m;
  DottedScreen();
  ConsoleMoveCursor(1, 23);
  Feed("\x1B[24;1H\x1B[B\x1B[2J");
  for (int i = 0; i < 30; ++i) Feed("line\r\n");
  Feed("\f");
  EXPECT_EQ(m.RowText(24), kDots);
  EXPECT_EQ(m.RowText(25), kDots);
}

}  // namespace
