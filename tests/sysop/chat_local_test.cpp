// The chat as the sysop sees it at the local keyboard: the split screen, its keys, its end.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/console/door_console.h"
#include "door/sysop/chat.h"
#include "door/sysop/sysop_keys.h"
#include "door_screen.h"

namespace {

using skribtest::SimMachine;
using sysoptest::Cells;
using sysoptest::StartDoorScreen;

// Plays the sysop's side of the split-screen chat on a simulated machine and checks video memory
// and cursor. Keys and timed events are queued first; the chat then runs inside a read call such
// as ReadLocalKey, once that call meets F10. ChatWith does this for most tests and copies the
// screen just before ESC, so its result shows the chat, while Cells() or m.RowText afterwards show
// what the chat left behind. The last test calls WrapWord directly, without a chat.
constexpr uint8_t kF7 = 0x41, kF9 = 0x43, kF10 = 0x44, kAltD = 0x20;

// What the chat screen showed just before the sysop's ESC.
struct ChatSnapshot {
  std::vector<uint8_t> cells;
  int column = 0, row = 0;
  uint8_t attribute = 0;
  std::string Row(int r) const { return sysoptest::RowText(cells, r); }
  // Columns and rows count from 1, and the attribute follows its character: Attr(34, 11) reads
  // byte 10 * 160 + 33 * 2 + 1 = 1667. The range is not checked, and cells is empty until the
  // snapshot is taken.
  uint8_t Attr(int c, int r) const { return cells[(r - 1) * 160 + (c - 1) * 2 + 1]; }
};

// F10, then `keys` (extended keys as 0 and the scan code), a look at the screen, then ESC.
ChatSnapshot ChatWith(SimMachine& m, const std::string& keys) {
  ChatSnapshot seen;
  m.sim.PressExtended(kF10);
  m.sim.TypeKeys(keys);
  const int64_t look = m.sim.Now() + host::Seconds(30);
  // Fires inside ReadLocalKey below, after the typed keys have been handled. It holds seen by
  // reference, so it has to run before this function returns.
  m.sim.At(look, [&] {
    seen.cells = Cells();
    seen.column = ConsoleCursorColumn();
    seen.row = ConsoleCursorRow();
    seen.attribute = ConsoleAttribute;
  });
  // Comes one millisecond after the look, because ESC brings the door's window back and the copy
  // has to be made before that.
  m.sim.TypeKeysAt(look + host::Millis(1), "\x1b");
  sysoptest::GiveUpAfterAnHour(m);
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_FALSE(InChat);
  return seen;
}

std::string Lines(int from, int to) {
  std::string keys;
  for (int i = from; i <= to; ++i) keys += "line" + std::to_string(i) + "\r";
  return keys;
}

const std::string kWords = [] {  // 79 characters: fifteen words and a last one of four
  std::string line;
  for (int i = 0; i < 15; ++i) line += "word ";
  return line + "abcd";
}();
// Leaves out abcd and also the space in column 75, because RowText drops trailing blanks and would
// not return that space.
const std::string kWordsWrapped = kWords.substr(0, 74);

TEST(SplitChat, SetUpRulesRowElevenAndStartsTheSysopAtTheTop) {
  SimMachine m;
  StartDoorScreen();
  DoorWrite("the door's own text");
  const ChatSnapshot s = ChatWith(m, "");
  std::string rule(80, '\xCD');
  // Offset 32 and length 13 put the title in columns 33 to 45. Its brackets share the rule's
  // colour 0x0E; the text between them, columns 34 to 44, has 0x0A.
  rule.replace(32, 13, "[ Chat Mode ]");
  EXPECT_EQ(s.Row(11), rule);
  for (int column : {1, 32, 33, 45, 46, 80}) EXPECT_EQ(s.Attr(column, 11), 0x0E) << column;
  for (int column = 34; column <= 44; ++column) EXPECT_EQ(s.Attr(column, 11), 0x0A) << column;
  for (int row = 1; row <= 23; ++row) {
    if (row != 11) {
      EXPECT_EQ(s.Row(row), "") << row;
    }
  }
  EXPECT_EQ(s.column, 1);
  EXPECT_EQ(s.row, 1);
  EXPECT_EQ(s.attribute, 0x0F);
}

TEST(SplitChat, SysopKeystrokes) {
  // A line end in row 10 moves rows 7 to 10 up to rows 1 to 4, and typing goes on in row 5. With
  // Lines(1, 16) the first scroll leaves line7 to line10 on top, line11 to line16 fill rows 5 to
  // 10, and the second scroll leaves line13 to line16.
  const struct {
    const char* name;
    std::string keys;
    std::vector<std::pair<int, std::string>> rows;  // expected rows of the door window
    // A row takes 79 characters and the next one wraps. After kWords an e takes abcd along, so row
    // 2 holds abcde and the cursor is in column 6. A space in that place is dropped and the x
    // after it starts row 2, which gives column 2.
    int column, row;                                // the cursor afterwards
  } cases[] = {
      {"typing", "Hello there", {{1, "Hello there"}, {2, ""}}, 12, 1},
      {"enter starts the next row", "one\rtwo", {{1, "one"}, {2, "two"}}, 4, 2},
      {"enter on row 10 keeps rows 7 to 10 at the top",
       Lines(1, 10) + "next",
       {{1, "line7"}, {2, "line8"}, {3, "line9"}, {4, "line10"}, {5, "next"}, {6, ""}, {10, ""}},
       5, 5},
      {"a second scroll keeps the newest four", Lines(1, 16),
       {{1, "line13"}, {4, "line16"}, {5, ""}}, 1, 5},
      {"a space in column 79 is not written and starts a new line",
       std::string(78, 'a') + " b", {{1, std::string(78, 'a')}, {2, "b"}}, 2, 2},
      {"a 79-character word and one more character",
       std::string(79, 'a') + "b", {{1, std::string(79, 'a')}, {2, "b"}}, 2, 2},
      {"the last word of a full line moves down with the new character",
       kWords + "e", {{1, kWordsWrapped}, {2, "abcde"}}, 6, 2},
      {"a space at column 80 starts an empty line", kWords + " x", {{1, kWords}, {2, "x"}}, 2, 2},
      {"a full line on row 10 wraps into the scroll",
       Lines(1, 9) + std::string(79, 'z') + "y",
       {{1, "line7"}, {2, "line8"}, {3, "line9"}, {4, std::string(79, 'z')}, {5, "y"}}, 2, 5},
      {"backspace erases", "abc\b\bx", {{1, "ax"}}, 3, 1},
      {"backspace at column 1 does nothing", "\b\bab\r\b\bc", {{1, "ab"}, {2, "c"}}, 2, 2},
      {"form feed is ignored", "ab\fcd", {{1, "abcd"}}, 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    StartDoorScreen();
    const ChatSnapshot s = ChatWith(m, c.keys);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(s.Row(row), text) << "row " << row;
    EXPECT_EQ(s.Row(11).substr(32, 13), "[ Chat Mode ]");
    EXPECT_EQ(s.column, c.column);
    EXPECT_EQ(s.row, c.row);
  }
}

TEST(SplitChat, TheScrolledRowsAreWhite) {
  SimMachine m;
  StartDoorScreen();
  const ChatSnapshot s = ChatWith(m, Lines(1, 10));
  for (int row = 1; row <= 4; ++row)
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(s.Attr(column, row), 0x0F) << column << "," << row;
  EXPECT_EQ(s.Row(11).substr(32, 13), "[ Chat Mode ]");
}

TEST(SplitChat, EscBringsTheDoorWindowBackWithColoursAndCursor) {
  SimMachine m;
  StartDoorScreen();
  DoorSetColour(12, 1);
  DoorWrite("Red on blue");
  DoorGotoXY(1, 22);
  DoorSetColour(14, 0);
  // Eighty dashes fill row 22 and carry the cursor to row 23, where 78 signs stop short of the
  // last two cells, which a repaint leaves out.
  DoorWrite(std::string(80, '-') + std::string(78, '='));
  DoorGotoXY(30, 12);
  DoorSetColour(10, 0);
  DoorWrite("prompt> ");
  const std::vector<uint8_t> before = Cells();
  ChatWith(m, Lines(1, 12) + std::string(79, 'q') + "z");
  sysoptest::ExpectDoorWindowBack(before, Cells(), true);
  EXPECT_EQ(sysoptest::RowCells(Cells(), 24), sysoptest::RowCells(before, 24));
  EXPECT_EQ(ConsoleCursorColumn(), 38);
  EXPECT_EQ(ConsoleCursorRow(), 12);
  EXPECT_EQ(ConsoleAttribute, 0x0A);
}

TEST(SplitChat, TheInterruptedLineInputGoesOnAfterTheChat) {
  SimMachine m;
  StartDoorScreen();
  DoorSetColour(14, 0);
  DoorWrite("Your line: ");
  m.sim.TypeKeys("abc");
  m.sim.PressExtended(kF10);
  m.sim.TypeKeys("hello caller");
  // The literal is split because d, e and f are hex digits and would otherwise join the \x1b
  // escape. The five seconds let the chat text be read before ESC; def then goes to the line input
  // that is still waiting.
  m.sim.TypeKeysAt(m.sim.Now() + host::Seconds(5), "\x1b" "def\r");
  sysoptest::GiveUpAfterAnHour(m);
  EXPECT_EQ(DoorReadLine(40), "abcdef");
  EXPECT_EQ(m.RowText(1), "Your line: abcdef");
  // Column 15 holds the d, the first character echoed after the chat: 11 columns of prompt, then
  // abc.
  EXPECT_EQ(m.Attr(15, 1), 0x0E);
  EXPECT_EQ(m.RowText(11), "");
  EXPECT_EQ(ConsoleCursorRow(), 2);
}

TEST(SplitChat, F10InsideAChatDoesNothing) {
  SimMachine m;
  StartDoorScreen();
  std::string keys = "ab";
  keys += '\0';
  keys += static_cast<char>(kF10);
  keys += "cd";
  const ChatSnapshot s = ChatWith(m, keys);  // one ESC ends the one chat
  EXPECT_EQ(s.Row(1), "abcd");
  EXPECT_EQ(s.Row(11).substr(32, 13), "[ Chat Mode ]");
  // A second chat inside the first would have used up the single ESC and left the outer one
  // running until the give-up event threw.
  EXPECT_EQ(m.sim.KeysPending(), 0u);
}

TEST(SplitChat, SysopKeysWorkInsideAChat) {
  SimMachine m;
  DoorState.MinutesAllowed = 20;
  StartDoorScreen();
  std::string keys = "hello";
  keys += '\0';
  keys += static_cast<char>(kF7);
  keys += "\r";
  keys += '\0';
  keys += static_cast<char>(kAltD);
  keys += "there";
  const ChatSnapshot s = ChatWith(m, keys);
  EXPECT_EQ(DoorState.MinutesAllowed, 25);
  EXPECT_EQ(m.sim.shellRuns.size(), 1u);
  // The shell put the chat screen back and the chat went on where it was.
  EXPECT_EQ(s.Row(1), "hello");
  EXPECT_EQ(s.Row(2), "there");
  EXPECT_EQ(s.Row(11).substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(s.Attr(1, 2), 0x0F);
}

TEST(SplitChat, F9InsideAChatEndsTheDoor) {
  SimMachine m;
  StartDoorScreen();
  m.sim.PressExtended(kF10);
  m.sim.TypeKeys("bye");
  m.sim.PressExtended(kF9);
  // F9 ends the program from within the read, so Run is needed to catch that end and give the exit
  // code. The bye still in row 1 shows that the door's window is not painted back on this way out.
  const int code = m.Run([] { ReadLocalKey(); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(m.RowText(1), "bye");
}

// The drop file says plain text, but the terminal (here the local screen) takes ANSI: the
// split screen is placed on its rows all the same, and the door's screen comes back.
TEST(SplitChat, PlainTextCallerWhoseTerminalAnswersGetsAPlacedSplitScreen) {
  SimMachine m;
  DoorState.AnsiGraphics = false;
  StartDoorScreen();
  DoorWrite("Plain text\r\nView the board? ");
  const std::vector<uint8_t> before = Cells();
  const ChatSnapshot s = ChatWith(m, Lines(1, 10) + "hi");
  EXPECT_EQ(s.Row(11).substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(s.Attr(34, 11), 0x0A);
  EXPECT_EQ(s.Row(1), "line7");
  EXPECT_EQ(s.Row(5), "hi");
  EXPECT_EQ(s.Attr(1, 5), 0x0F);
  EXPECT_FALSE(ChatSpeaksAnsi());
  sysoptest::ExpectDoorWindowBack(before, Cells(), true);
  EXPECT_EQ(ConsoleCursorColumn(), 17);
  EXPECT_EQ(ConsoleCursorRow(), 2);
  EXPECT_EQ(ConsoleAttribute, 0x07);
}

TEST(SplitChat, AShellInsideAPlacedChatPutsTheChatBack) {
  SimMachine m;
  DoorState.AnsiGraphics = false;
  StartDoorScreen();
  std::string keys = "hello";
  keys += '\0';
  keys += static_cast<char>(kAltD);
  keys += " there";
  const ChatSnapshot s = ChatWith(m, keys);
  EXPECT_EQ(m.sim.shellRuns.size(), 1u);
  EXPECT_EQ(s.Row(1), "hello there");
  EXPECT_EQ(s.Attr(1, 1), 0x0F);
  EXPECT_EQ(s.Row(11).substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(s.Attr(34, 11), 0x0A);
  for (int row = 12; row <= 23; ++row) EXPECT_EQ(s.Row(row), "") << row;
}

TEST(ChatWords, WrapWordCarriesTheLastWordAndErasesIt) {
  const struct {
    std::string line;
    uint8_t c;
    std::string carried;
    std::string left;  // what stays of the full line on the screen
    // Stays 1 when the line has a space, even one in column 1, or when c itself is a space. For a
    // line without a space WrapWord has made the line end itself.
    int row;           // the cursor's row afterwards: 2 after a line end
  } cases[] = {
      {kWords, 'e', "abcde", kWordsWrapped, 1},
      {std::string(79, 'a'), 'b', "b", std::string(79, 'a'), 2},
      {kWords, ' ', "", kWords, 1},
      {" " + std::string(78, 'a'), 'b', std::string(78, 'a') + "b", "", 1},
      {std::string(78, 'a') + " ", 'b', "b", std::string(78, 'a'), 1},
  };
  for (const auto& c : cases) {
    SimMachine m;
    StartDoorScreen();
    DoorState.AnsiGraphics = false;
    DoorWrite(c.line);
    std::string carried = "junk";
    WrapWord(c.line, carried, c.c);
    EXPECT_EQ(carried, c.carried);
    EXPECT_EQ(m.RowText(1), c.left);
    EXPECT_EQ(ConsoleCursorRow(), c.row);
  }
}

}  // namespace
