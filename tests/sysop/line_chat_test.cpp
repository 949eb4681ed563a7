// Line chat: a caller whose terminal does not take ANSI, both sides in one running text.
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

// Checks the chat held over a simulated line when AnsiGraphics is off: the sysop's keys and the
// caller's bytes go into one text that both screens show. RunChat plays a script in which both
// sides type at given times, and returns the two screens as they looked during the chat. Where the
// end of the chat matters, a test queues F10 and then ESC or a hang-up itself, and lets
// ReadLocalKey or DoorReadKey run the chat.
const std::string kWords = [] {  // 79 characters, the last space in column 75
  std::string line;
  for (int i = 0; i < 15; ++i) line += "word ";
  return line + "abcd";
}();

// A plain-text call; the door's prompt has ended its line, so nothing is under the cursor
// when the chat starts.
void PlainCall() {
  DoorState.AnsiGraphics = false;
  StartDoorScreen();
  // Leaves the cursor at the start of row 2. The chat's empty line, its message and a second empty
  // line then take rows 2 to 4, and typing starts in row 5, which the expected rows count on.
  DoorWriteLn("Add a line?");
}

TEST(LineChat, Keystrokes) {
  const struct {
    const char* name;
    std::vector<sysoptest::Typed> script;
    // In a line with a space the last word moves: kWords and e give abcde in row 6. In a line
    // without one the 80th character, d, is written in column 80, the screen wraps by itself, and
    // the e after it stands alone in row 6.
    std::vector<std::pair<int, std::string>> rows;
  } cases[] = {
      {"the start message between empty lines", {},
       {{1, "Add a line?"}, {2, ""}, {3, "Chat mode entered.........."}, {4, ""}, {5, ""}}},
      {"enter on either side leaves a blank line",
       {Sysop(5, "hello\r"), Caller(10, "hi there\r"), Sysop(20, "bye")},
       {{5, "hello"}, {6, ""}, {7, "hi there"}, {8, ""}, {9, "bye"}}},
      {"both sides type into the same line", {Sysop(5, "ab"), Caller(10, "cd"), Sysop(20, " ef")},
       {{5, "abcd ef"}}},
      {"backspace goes out as it is", {Sysop(5, "abc\b"), Caller(10, "\bx")}, {{5, "ax"}}},
      {"the caller's 80th character moves the last word down", {Caller(5, kWords + "e")},
       {{5, kWords.substr(0, 74)}, {6, "abcde"}}},
      {"the sysop's too", {Sysop(5, kWords + "e")}, {{5, kWords.substr(0, 74)}, {6, "abcde"}}},
      {"a line without a space wraps by itself", {Caller(5, std::string(79, 'c') + "de")},
       {{5, std::string(80, 'c').replace(79, 1, "d")}, {6, "e"}}},
      {"the caller's ESC does not end the chat", {Caller(5, "a\x1b" "b"), Sysop(10, "c")},
       {{5, "a\x1b" "bc"}}},
      {"the caller's 0 is written", {Caller(5, std::string("a\0b", 3))}, {{5, "ab"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    RemoteCall call(m);
    PlainCall();
    const sysoptest::ChatLook look = RunChat(call, c.script);
    for (const auto& [row, text] : c.rows) EXPECT_EQ(look.Row(row), text) << "row " << row;
  }
}

TEST(LineChat, BothScreensAgree) {
  SimMachine m;
  RemoteCall call(m);
  PlainCall();
  const sysoptest::ChatLook look =
      RunChat(call, {Sysop(5, "Hello, how is the board?\r"), Caller(10, kWords + " more words\r"), Sysop(30, "ok")});
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(look.caller.RowText(row), look.Row(row)) << row;
  // Equal text is not enough: with the cursors apart, the next character would land in different
  // places.
  EXPECT_EQ(look.caller.column(), look.column);
  EXPECT_EQ(look.caller.row(), look.row);
}

TEST(LineChat, EscEndsWithTheMessageAPauseAndTheDoorWindowBack) {
  SimMachine m;
  RemoteCall call(m);
  PlainCall();
  for (int row = 3; row <= 22; ++row) DoorWriteLn("door line " + std::to_string(row));
  DoorWrite(std::string(78, '='));
  const std::vector<uint8_t> before = Cells();
  const sysoptest::CallerTerminal callerBefore = call.Screen();

  std::vector<uint8_t> pausing;
  const int64_t esc = m.sim.Now() + host::Seconds(20);
  // Half a second after ESC falls inside the pause of at least one second, when the end message is
  // showing and the door's window has not been painted back yet.
  m.sim.At(esc + host::Millis(500), [&] { pausing = Cells(); });
  m.sim.PressExtended(0x44);
  m.sim.TypeKeysAt(m.sim.Now() + host::Seconds(5), "some chat\r");
  m.sim.TypeKeysAt(esc, "\x1b");
  sysoptest::GiveUpAfterAnHour(m);
  EXPECT_EQ(ReadLocalKey(), 0);

  ASSERT_FALSE(pausing.empty());
  bool ended = false;
  for (int row = 1; row <= 23; ++row) ended |= sysoptest::RowText(pausing, row) == "Chat mode ended..........";
  EXPECT_TRUE(ended);
  EXPECT_GE(m.sim.delayedMicros, host::Seconds(1));

  sysoptest::ExpectDoorWindowBack(before, Cells(), false);
  EXPECT_EQ(ConsoleCursorColumn(), 79);  // after the last cell repainted: no cursor moves
  EXPECT_EQ(ConsoleCursorRow(), 23);
  const sysoptest::CallerTerminal caller = call.Screen();
  for (int row = 1; row <= 22; ++row) EXPECT_EQ(caller.RowText(row), callerBefore.RowText(row)) << row;
}

TEST(LineChat, TheStatusBarIsRefreshedEveryMinuteWithoutAKey) {
  const struct {
    bool ansi;
    const char* timeOn;
  } cases[] = {
      {false, "Time On  :   1"},  // line chat refreshes on its own
      {true, "Time On  :   0"},   // split screen only when a key is read
  };
  for (const auto& c : cases) {
    SimMachine m;
    RemoteCall call(m);
    DoorState.AnsiGraphics = c.ansi;
    StartDoorScreen();
    // Ninety seconds without a key pass the one-minute mark, so a bar that refreshes by itself
    // says 1 and one that waits for a key still says 0.
    const sysoptest::ChatLook look = RunChat(call, {}, 90);
    EXPECT_NE(sysoptest::RowText(look.local, 24).find(c.timeOn), std::string::npos)
        << sysoptest::RowText(look.local, 24);
  }
}

TEST(LineChat, SysopKeysWorkButNotTheTimeLimit) {
  SimMachine m;
  RemoteCall call(m);
  DoorState.MinutesAllowed = 1;
  PlainCall();
  m.sim.PressExtended(0x44);               // F10
  // The length 3 is needed because the text starts with a zero, and the split keeps the a from
  // being read as another hex digit of \x44.
  m.sim.TypeKeysAt(m.sim.Now() + host::Seconds(70), std::string("\0\x44" "a", 3));  // F10 again: nothing
  m.sim.TypeKeysAt(m.sim.Now() + host::Seconds(130), "\x1b");
  sysoptest::GiveUpAfterAnHour(m);
  // The allowed minute is over at 12:01:00, the chat goes on until its ESC at 12:02:10, and the
  // wait for a key after it finds the time used up and ends the program.
  const int code = m.Run([] { DoorReadKey(); });
  EXPECT_EQ(code, 0);
  // The chat outlived the caller's time; the wait after it ends the door.
  EXPECT_GE(m.sim.Now(), host::ClockAt(12, 2, 10));
  std::string screen;
  for (int row = 1; row <= 23; ++row) screen += m.RowText(row) + "\n";
  EXPECT_NE(screen.find("Sorry, your time has expired!"), std::string::npos) << screen;
  EXPECT_EQ(m.sim.KeysPending(), 0u);
}

TEST(LineChat, CarrierLostEndsTheDoorWithoutAMessage) {
  SimMachine m;
  RemoteCall call(m);
  PlainCall();
  const std::vector<uint8_t> before = Cells();
  call.line.HangUpAt(m.sim.Now() + host::Seconds(10));
  m.sim.PressExtended(0x44);
  const int code = m.Run([] { ReadLocalKey(); });
  EXPECT_EQ(code, 0);
  // The line drops at 12:00:10, so the door has less than two seconds to notice and end.
  EXPECT_LT(m.sim.Now(), host::ClockAt(12, 0, 12));
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(m.RowText(row).find("Carrier"), std::string::npos) << row;
  EXPECT_EQ(m.RowText(3), "Chat mode entered..........");
}

}  // namespace
