// Chats with a caller on the line: both sides typing, both screens compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote_call.h"

namespace {

using skribtest::SimMachine;
using sysoptest::Caller;
using sysoptest::Cells;
using sysoptest::RemoteCall;
using sysoptest::RunChat;
using sysoptest::StartDoorScreen;
using sysoptest::Sysop;
using sysoptest::Typed;

std::string Lines(int from, int to) {
  std::string keys;
  for (int i = from; i <= to; ++i) keys += "line" + std::to_string(i) + "\r";
  return keys;
}

const std::string kWords = [] {  // 79 characters, the last space in column 75
  std::string line;
  for (int i = 0; i < 15; ++i) line += "word ";
  return line + "abcd";
}();

std::string WithF7(std::string before) {
  before += '\0';
  before += '\x41';
  return before;
}

// The local screen and the caller's show the same door window, cell by cell.
void ExpectSameScreens(const std::vector<uint8_t>& local, const sysoptest::CallerTerminal& caller) {
  for (int row = 1; row <= 23; ++row)
    for (int column = 1; column <= 80; ++column) {
      const size_t i = static_cast<size_t>((row - 1) * 160 + (column - 1) * 2);
      ASSERT_EQ(caller.Char(column, row), local[i]) << column << "," << row;
      ASSERT_EQ(caller.Attr(column, row), local[i + 1]) << column << "," << row;
    }
}

TEST(SplitChatCall, KeystrokesFromBothSides) {
  const struct {
    const char* name;
    std::vector<Typed> script;
    std::vector<std::pair<int, std::string>> rows;
    bool sameScreens;  // the caller's terminal shows what the local screen shows
  } cases[] = {
      {"the caller types in the lower half", {Caller(1, "hello")}, {{1, ""}, {12, "hello"}}, true},
      {"turns: each side goes on where it stopped",
       {Sysop(1, "hi"), Caller(10, "yo"), Sysop(20, " there"), Caller(30, "\rsecond")},
       {{1, "hi there"}, {12, "yo"}, {13, "second"}},
       true},
      {"enter on row 21 keeps rows 18 to 21 at the top of the half",
       {Caller(1, Lines(1, 10) + "next")},
       {{12, "line7"}, {13, "line8"}, {14, "line9"}, {15, "line10"}, {16, "next"}, {17, ""}, {21, ""},
        {11, std::string(32, '\xCD') + "[ Chat Mode ]" + std::string(35, '\xCD')}},
       true},
      {"the sysop's half scrolls on its own", {Sysop(1, Lines(1, 10)), Caller(30, "x")},
       {{1, "line7"}, {4, "line10"}, {5, ""}, {12, "x"}}, true},
      {"a space in column 79 of the caller's line", {Caller(1, std::string(78, 'c') + " d")},
       {{12, std::string(78, 'c')}, {13, "d"}}, true},
      {"a 79-character word of the caller's and one more", {Caller(1, std::string(79, 'c') + "d")},
       {{12, std::string(79, 'c')}, {13, "d"}}, true},
      {"the caller's last word moves down", {Caller(1, kWords + "e")},
       {{12, kWords.substr(0, 74)}, {13, "abcde"}}, true},
      {"a full line on row 21 wraps into the scroll", {Caller(1, Lines(1, 9) + std::string(79, 'z') + "y")},
       {{12, "line7"}, {15, std::string(79, 'z')}, {16, "y"}}, true},
      {"backspace at column 1 of the caller's half", {Caller(1, "\b\bab\b")}, {{12, "a"}}, true},
      {"a form feed from the caller is ignored", {Caller(1, "a\fb")}, {{1, ""}, {12, "ab"}}, true},
      // A 0 is written and counted as a column, though neither screen shows it.
      {"a 0 byte from the caller is written", {Caller(1, std::string("a\0b", 3))}, {{12, "ab"}}, true},
      // After F7 the sysop's read waits on and takes the caller's next byte as the sysop's.
      {"a 0 byte read for the sysop is ignored",
       {Sysop(1, WithF7("s")), Caller(10, std::string(1, '\0')), Caller(20, "c")},
       {{1, "s"}, {12, "c"}},
       true},
      {"the caller's ESC is a character, not the end",
       {Caller(1, "a\x1b" "b"), Sysop(10, "still here")},
       {{12, "a\x1b" "b"}, {1, "still here"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    RemoteCall call(m);
    StartDoorScreen();
    const sysoptest::ChatLook look = RunChat(call, c.script);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(look.Row(row), text) << "row " << row;
    if (c.sameScreens) ExpectSameScreens(look.local, look.caller);
  }
}

TEST(SplitChatCall, EachSideKeepsItsColourAndCursor) {
  SimMachine m;
  RemoteCall call(m);
  StartDoorScreen();
  const sysoptest::ChatLook look =
      RunChat(call, {Caller(1, Lines(1, 10)), Sysop(30, "top"), Caller(40, "bottom"), Sysop(50, "!")});
  for (int row = 12; row <= 15; ++row)
    for (int column = 1; column <= 80; ++column) ASSERT_EQ(look.Attr(column, row), 0x0B) << column << "," << row;
  EXPECT_EQ(look.Row(1), "top!");
  EXPECT_EQ(look.Attr(1, 1), 0x0F);
  EXPECT_EQ(look.Row(16), "bottom");
  EXPECT_EQ(look.Attr(1, 16), 0x0B);
  EXPECT_EQ(look.column, 5);
  EXPECT_EQ(look.row, 1);
  EXPECT_EQ(look.caller.column(), 5);
  EXPECT_EQ(look.caller.row(), 1);
  ExpectSameScreens(look.local, look.caller);
}

// The door's screen before the chat, with colours, on both sides.
void PaintDoorScreen() {
  DoorSetColour(12, 1);
  DoorWrite("Red on blue");
  DoorGotoXY(1, 22);
  DoorSetColour(14, 0);
  DoorWrite(std::string(80, '-') + std::string(78, '='));
  DoorGotoXY(30, 12);
  DoorSetColour(10, 0);
  DoorWrite("prompt> ");
}

TEST(SplitChatCall, TheDoorWindowComesBackOnBothScreens) {
  SimMachine m;
  RemoteCall call(m);
  StartDoorScreen();
  PaintDoorScreen();
  const std::vector<uint8_t> before = Cells();
  const sysoptest::CallerTerminal callerBefore = call.Screen();
  RunChat(call, {Sysop(1, Lines(1, 12)), Caller(30, kWords + "e\r" + Lines(1, 12))});

  const std::vector<uint8_t> after = Cells();
  sysoptest::ExpectDoorWindowBack(before, after, true);
  EXPECT_EQ(ConsoleCursorColumn(), 38);
  EXPECT_EQ(ConsoleCursorRow(), 12);
  EXPECT_EQ(ConsoleAttribute, 0x0A);

  const sysoptest::CallerTerminal caller = call.Screen();
  for (int row = 1; row <= 23; ++row)
    for (int column = 1; column <= (row == 23 ? 78 : 80); ++column) {
      ASSERT_EQ(caller.Char(column, row), callerBefore.Char(column, row)) << column << "," << row;
      ASSERT_EQ(caller.Attr(column, row), callerBefore.Attr(column, row)) << column << "," << row;
    }
  EXPECT_EQ(caller.column(), 38);
  EXPECT_EQ(caller.row(), 12);
  EXPECT_EQ(caller.attribute(), 0x0A);
  ExpectSameScreens(after, caller);
}

// The drop file said plain text, but the caller's terminal answers the cursor-position
// request: the chat is laid out on both screens with its colours and cursor moves, and
// the door window comes back in full, cursor and colour included.
TEST(SplitChatCall, APlainTextCallerWhoseTerminalAnswersGetsThePlacedSplitScreen) {
  SimMachine m;
  RemoteCall call(m);
  DoorState.AnsiGraphics = false;
  StartDoorScreen();
  DoorWriteLn("Plain text door");
  DoorWrite("Add a line? ");
  const std::vector<uint8_t> before = Cells();
  const sysoptest::CallerTerminal callerBefore = call.Screen();
  const sysoptest::ChatLook look =
      RunChat(call, {Caller(0.5, "\x1b[2;13R"), Sysop(5, "hello"), Caller(10, Lines(1, 10) + "there")});
  EXPECT_EQ(look.Row(11).substr(32, 13), "[ Chat Mode ]");
  EXPECT_EQ(look.Attr(34, 11), 0x0A);
  EXPECT_EQ(look.Row(1), "hello");
  EXPECT_EQ(look.Attr(1, 1), 0x0F);
  EXPECT_EQ(look.Row(12), "line7");
  EXPECT_EQ(look.Row(16), "there");
  EXPECT_EQ(look.Attr(1, 16), 0x0B);
  ExpectSameScreens(look.local, look.caller);

  const std::vector<uint8_t> after = Cells();
  sysoptest::ExpectDoorWindowBack(before, after, true);
  const sysoptest::CallerTerminal caller = call.Screen();
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(caller.RowText(row), callerBefore.RowText(row)) << row;
  EXPECT_EQ(ConsoleCursorColumn(), 13);
  EXPECT_EQ(ConsoleCursorRow(), 2);
  EXPECT_EQ(caller.column(), 13);
  EXPECT_EQ(caller.row(), 2);
  EXPECT_EQ(caller.attribute(), 0x07);
}

// The sysop's keys are the local keyboard's: a caller who sends 0 and a scan code gets
// two bytes written, in the door and in both chats, and no shell, chat or quit.
TEST(SplitChatCall, TheCallerCannotPressTheSysopKeys) {
  const std::string keys("\0\x20\0\x43\0\x44\0\x40", 8);  // Alt+D, F9, F10, F6
  {
    SimMachine m;
    RemoteCall call(m);
    StartDoorScreen();
    call.line.CallerSends(keys);
    std::string got;
    while (got.size() < keys.size()) got.push_back(static_cast<char>(DoorReadKey()));
    EXPECT_EQ(got, keys);
    EXPECT_FALSE(InChat);
  }
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "split screen" : "line chat");
    SimMachine m;
    RemoteCall call(m);
    DoorState.AnsiGraphics = ansi;
    StartDoorScreen();
    const sysoptest::ChatLook look = RunChat(call, {Caller(5, keys + "ok")});
    EXPECT_TRUE(m.sim.shellRuns.empty());
    EXPECT_EQ(DoorState.MinutesAllowed, 60);
    std::string shown;
    for (int row = 1; row <= 23; ++row) shown += look.Row(row);
    EXPECT_NE(shown.find(std::string("\x20\x43\x44\x40ok", 6)), std::string::npos);
  }
}

TEST(SplitChatCall, CallerBytesDuringAShellInTheChatArriveAfterIt) {
  SimMachine m;
  RemoteCall call(m);
  StartDoorScreen();
  m.sim.duringShell = [&] { call.line.CallerSends("typed meanwhile"); };
  std::string altD("\0\x20", 2);
  const sysoptest::ChatLook look = RunChat(call, {Sysop(1, "before" + altD), Caller(30, "!")});
  EXPECT_EQ(m.sim.shellRuns.size(), 1u);
  // The sysop's read waits on after the shell and takes the first of them as the sysop's.
  EXPECT_EQ(look.Row(1), "beforet");
  EXPECT_EQ(look.Row(12), "yped meanwhile!");
}

TEST(SplitChatCall, CarrierLostDuringTheChatEndsTheDoorAtTheNextByte) {
  SimMachine m;
  RemoteCall call(m);
  StartDoorScreen();
  call.line.HangUpAt(m.sim.Now() + host::Seconds(2));
  m.sim.PressExtended(0x44);
  m.sim.TypeKeysAt(m.sim.Now() + host::Seconds(1), "a");
  m.sim.TypeKeysAt(m.sim.Now() + host::Seconds(3), "b");
  const int code = m.Run([] { ReadLocalKey(); });
  EXPECT_EQ(code, 0);
  bool shown = false;
  for (int row = 1; row <= 23; ++row) shown |= m.RowText(row) == "Loss of Carrier Detected!  Returning to BBS!";
  EXPECT_TRUE(shown);
}

}  // namespace
