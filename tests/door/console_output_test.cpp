// The door console's output side, on the local screen.
#include <gtest/gtest.h>

#include <string>

#include "door/console/ansi.h"
#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "pc/bios.h"
#include "pc/memory.h"
#include "sim_machine.h"

namespace {

using skribtest::SimMachine;

void DoorScreen() {
  ConsoleAttribute = 7;
  ConsoleClearWindow();
  ConsoleWindow(1, 1, 80, 23);
}

// Built from the colour-number table, not from the attribute bits the code looks at.
std::string ExpectedColourCode(int attribute) {
  static const char* const kForeground[16] = {";30",   ";34",   ";32",   ";36",   ";31",   ";35",   ";33",   ";37",
                                              ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1;37"};
  static const char* const kBackground[8] = {";40", ";44", ";42", ";46", ";41", ";45", ";43", ";47"};
  const int foreground = attribute % 16;
  const int background = attribute / 16;  // 8 to 15: the blink forms of 0 to 7
  std::string code = "\x1B[0";
  if (background >= 8) code += ";5";
  code += kForeground[foreground];
  code += kBackground[background % 8];
  return code + "m";
}

TEST(DoorConsoleOutput, ColourCodeForEveryAttribute) {
  SimMachine m;
  for (int attribute = 0; attribute < 256; ++attribute) {
    SCOPED_TRACE(attribute);
    const std::string code = AnsiColourCode(static_cast<int16_t>(attribute));
    EXPECT_EQ(code, ExpectedColourCode(attribute));
    // The local interpreter turns the sequence back into the same attribute.
    ConsoleAttribute = static_cast<uint8_t>(~attribute);
    LocalWrite(code);
    EXPECT_EQ(ConsoleAttribute, attribute);
  }
  EXPECT_EQ(AnsiColourCode(14), "\x1B[0;1;33;40m");
  EXPECT_EQ(AnsiColourCode(7), "\x1B[0;37;40m");
  EXPECT_EQ(AnsiColourCode(12 | (8 << 4)), "\x1B[0;5;1;31;40m");
}

TEST(DoorConsoleOutput, SetColourAndTheColourQueries) {
  SimMachine m;
  DoorScreen();
  DoorSetColour(12, 8);
  EXPECT_EQ(ConsoleAttribute, 0x8C);
  EXPECT_EQ(DoorForeground(), 12);
  EXPECT_EQ(DoorBackground(), 8);
  LocalSetColour(14, 1);
  EXPECT_EQ(ConsoleAttribute, 0x1E);
  EXPECT_EQ(DoorForeground(), 14);
  EXPECT_EQ(DoorBackground(), 1);
  DoorWrite("x");
  EXPECT_EQ(m.Attr(1, 1), 0x1E);
}

// Setting a colour locally without running the interpreter over the code, against running
// it: for every attribute, from plain text and from inside each kind of unfinished
// sequence, the same attribute, the same sequence left waiting, the same screen after.
TEST(DoorConsoleOutput, SetColourAsTheInterpreterReadsTheCode) {
  SimMachine m;
  const std::string nearCap = "\x1B[" + std::string(250, '1');
  const std::string states[] = {"", "abc", "\x1B", "\x1B[", "\x1B[2", "\x1B[1;3", "\x1B[;", nearCap};
  struct Seen {
    uint8_t attribute;
    std::string waiting, screen;
    int column, row;
    bool operator==(const Seen&) const = default;
  };
  auto run = [&](const std::string& before, int attribute, bool viaInterpreter) {
    DoorScreen();
    EscapeBuffer.clear();
    ConsoleAttribute = 0x4F;
    LocalWrite(before);
    if (viaInterpreter) LocalWrite(AnsiColourCode(static_cast<int16_t>(attribute)));
    else LocalSetColour(static_cast<int16_t>(attribute & 15), static_cast<int16_t>(attribute >> 4));
    Seen seen{ConsoleAttribute, std::string(EscapeBuffer.view()), "", 0, 0};
    LocalWrite("x\x1B[Ky");
    seen.screen.assign(reinterpret_cast<const char*>(pc::MemoryBase() + pc::Linear(pc::TextSegment(), 0)), 4000);
    seen.column = ConsoleCursorColumn();
    seen.row = ConsoleCursorRow();
    return seen;
  };
  for (const std::string& before : states) {
    for (int attribute = 0; attribute < 256; ++attribute) {
      SCOPED_TRACE(testing::Message() << "after " << before.size() << " bytes, attribute " << attribute);
      EXPECT_EQ(run(before, attribute, false), run(before, attribute, true));
    }
  }
}

TEST(DoorConsoleOutput, WriteLnKeepsTheColourAndEndsTheLine) {
  SimMachine m;
  DoorScreen();
  DoorSetColour(14, 0);
  DoorWriteLn("abc");
  EXPECT_EQ(m.RowText(1), "abc");
  for (int column = 1; column <= 3; ++column) EXPECT_EQ(m.Attr(column, 1), 14);
  EXPECT_EQ(ConsoleAttribute, 14);
  EXPECT_EQ(ConsoleCursorColumn(), 1);
  EXPECT_EQ(ConsoleCursorRow(), 2);
  // A colour set inside the text is the one in force afterwards.
  DoorWriteLn("\x1B[0;1;31;44mred");
  EXPECT_EQ(ConsoleAttribute, 0x1C);
  EXPECT_EQ(m.Attr(1, 2), 0x1C);
  EXPECT_EQ(ConsoleCursorRow(), 3);
}

TEST(DoorConsoleOutput, WithoutAnsiGraphicsColoursAndMovesDoNothing) {
  SimMachine m;
  DoorScreen();
  DoorState.AnsiGraphics = false;
  ConsoleAttribute = 0x1E;
  ConsoleMoveCursor(5, 5);
  DoorSetColour(12, 8);
  DoorGotoXY(1, 23);
  EXPECT_EQ(ConsoleAttribute, 0x1E);
  EXPECT_EQ(ConsoleCursorColumn(), 5);
  EXPECT_EQ(ConsoleCursorRow(), 5);
  DoorWriteLn("abc");
  EXPECT_EQ(m.RowText(5), "    abc");
  EXPECT_EQ(m.Attr(5, 5), 0x1E);
  EXPECT_EQ(ConsoleAttribute, 0x1E);
  EXPECT_EQ(ConsoleCursorColumn(), 1);
  EXPECT_EQ(ConsoleCursorRow(), 6);
}

TEST(DoorConsoleOutput, GotoXYTakesColumnThenRow) {
  SimMachine m;
  DoorScreen();
  const struct {
    int16_t column, row;
    int endColumn, endRow;
  } cases[] = {{1, 23, 1, 23}, {80, 1, 80, 1}, {10, 5, 10, 5}, {81, 5, 10, 5}, {10, 24, 10, 5}};
  for (const auto& c : cases) {
    DoorGotoXY(c.column, c.row);
    EXPECT_EQ(ConsoleCursorColumn(), c.endColumn);
    EXPECT_EQ(ConsoleCursorRow(), c.endRow);
  }
}

TEST(DoorConsoleOutput, ClearScreenClearsTheDoorWindowInEitherMode) {
  for (const bool ansi : {true, false}) {
    SCOPED_TRACE(ansi);
    SimMachine m;
    DoorScreen();
    DoorState.AnsiGraphics = ansi;
    DoorWrite("some text\r\nmore");
    EXPECT_EQ(m.RowText(24), "");
    DoorClearScreen();
    EXPECT_EQ(m.RowText(1), "");
    EXPECT_EQ(m.RowText(2), "");
    EXPECT_EQ(ConsoleCursorColumn(), 1);
    EXPECT_EQ(ConsoleCursorRow(), 1);
    // The status bar is drawn again over its rows.
    EXPECT_EQ(m.Row(24).substr(65, 11), "Time On  : ");
    EXPECT_EQ(m.Attr(66, 24), 0x70);
  }
}

}  // namespace
