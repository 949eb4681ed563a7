// The word wrap of line chat, on the local screen.
#include <gtest/gtest.h>

#include <string>

#include "door/console/door_console.h"
#include "door/sysop/chat.h"
#include "door_screen.h"

namespace {

using skribtest::SimMachine;
using sysoptest::StartDoorScreen;

const std::string kWords = [] {  // 79 characters, the last space in column 75
  std::string line;
  for (int i = 0; i < 15; ++i) line += "word ";
  return line + "abcd";
}();

TEST(LineChatPut, TheEightiethCharacterMovesTheLastWordDown) {
  const struct {
    const char* name;
    std::string line;  // written first, from column 1 of row 3
    uint8_t c;
    std::string row3, row4, row5;
    int column, row;  // the cursor afterwards
  } cases[] = {
      {"below column 80 the byte is written", "abc", 'd', "abcd", "", "", 5, 3},
      {"the word after the last space moves", kWords, 'e', kWords.substr(0, 74), "abcde", "", 6, 4},
      {"no space: the byte wraps the line", std::string(79, 'a'), 'b', std::string(79, 'a') + "b", "", "", 1, 4},
      {"a space in column 1 does not count", " " + std::string(78, 'a'), 'b', " " + std::string(78, 'a') + "b", "",
       "", 1, 4},
      {"a space in column 2 does", "x " + std::string(77, 'a'), 'b', "x", std::string(77, 'a') + "b", "", 79, 4},
      // Nothing to move: the space written in column 80 wraps the cursor, and the line
      // end adds a row, so the byte lands below an empty row.
      {"a space in column 79", std::string(78, 'a') + " ", 'b', std::string(78, 'a'), "", "b", 2, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    DoorState.AnsiGraphics = false;
    StartDoorScreen();
    ConsoleMoveCursor(1, 3);
    DoorWrite(c.line);
    LineChatPut(c.c);
    EXPECT_EQ(m.RowText(3), c.row3);
    EXPECT_EQ(m.RowText(4), c.row4);
    EXPECT_EQ(m.RowText(5), c.row5);
    EXPECT_EQ(ConsoleCursorColumn(), c.column);
    EXPECT_EQ(ConsoleCursorRow(), c.row);
  }
}

}  // namespace
