// The door console with a caller on the line: what the caller receives, what the door
// reads from the line, the carrier test.
#include <gtest/gtest.h>

#include <string>

#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "door/sysop/status_bar.h"
#include "host/lines/sim_line.h"
#include "sim_machine.h"

namespace {

using skribtest::SimMachine;

const std::string kGrey = "\x1B[0;37;40m";
const std::string kYellow = "\x1B[0;1;33;40m";
constexpr int64_t kNoon = host::ClockAt(12, 0, 0);

// A call on COM1 at `rate` (0: local, with the line still wired and the port open, so
// anything the door sent or took would show), the screen as start-up leaves it.
struct Call {
  explicit Call(int32_t rate) : caller(m.sim) {
    host::AttachLine(1, &caller);
    DoorState.ComPort = 1;
    DoorState.BaudRate = rate;
    OpenPort(1);
    SetPortParameters(rate != 0 ? rate : 2400, 8, 0, 1);
    m.sim.SetClock(kNoon);
    const ClockTimeOfDay now = ClockTime();
    DoorState.LogonTime = {now.Hour, now.Minute, now.Second};
    ConsoleAttribute = 7;
    ConsoleClearWindow();
    ConsoleWindow(1, 1, 80, 23);
    DrawStatusBar(true);
    caller.TakeReceived();
  }
  SimMachine m;
  host::SimLine caller;
};

TEST(DoorConsoleRemote, WriteLnByteStreams) {
  const struct {
    const char* name;
    bool ansi;
    int32_t rate;
    std::string sent;
  } cases[] = {
      {"ANSI, remote", true, 2400, "abc" + kGrey + "\r\n" + kYellow},
      {"plain, remote", false, 2400, "abc\r\n"},
      {"ANSI, local", true, 0, ""},
      {"plain, local", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(c.rate);
    DoorState.AnsiGraphics = c.ansi;
    DoorSetColour(14, 0);
    call.caller.TakeReceived();
    DoorWriteLn("abc");
    EXPECT_EQ(call.caller.Received(), c.sent);
    // Locally the same picture either way.
    EXPECT_EQ(call.m.RowText(1), "abc");
    EXPECT_EQ(call.m.Attr(1, 1), c.ansi ? 14 : 7);
    EXPECT_EQ(ConsoleAttribute, c.ansi ? 14 : 7);
    EXPECT_EQ(ConsoleCursorRow(), 2);
  }
}

TEST(DoorConsoleRemote, ColourCursorAndClearSequences) {
  const struct {
    const char* name;
    bool ansi;
    void (*action)();
    std::string sent;
  } cases[] = {
      {"colour 12 on 8", true, [] { DoorSetColour(12, 8); }, "\x1B[0;5;1;31;40m"},
      {"colour without ANSI", false, [] { DoorSetColour(12, 8); }, ""},
      {"goto 1,23", true, [] { DoorGotoXY(1, 23); }, "\x1B[23;1H"},
      {"goto 80,5", true, [] { DoorGotoXY(80, 5); }, "\x1B[5;80H"},
      {"goto without ANSI", false, [] { DoorGotoXY(1, 23); }, ""},
      {"clear", true, [] { DoorClearScreen(); }, "\x1B[2J"},
      {"clear without ANSI", false, [] { DoorClearScreen(); }, "\f"},
      {"local colour stays local", true, [] { LocalSetColour(14, 0); }, ""},
      {"text unchanged", true, [] { DoorWrite(std::string("a\0\x1B[x\xFE", 6)); }, std::string("a\0\x1B[x\xFE", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call call(2400);
    DoorState.AnsiGraphics = c.ansi;
    c.action();
    EXPECT_EQ(call.caller.Received(), c.sent);
  }
}

TEST(DoorConsoleRemote, ReadKeyTakesTheCallersBytesUnchanged) {
  Call call(2400);
  call.caller.CallerSends(std::string("y\0\xFF", 3));
  uint8_t keys[3] = {1, 1, 1};
  EXPECT_EQ(call.m.Run([&] {
              for (uint8_t& k : keys) k = DoorReadKey();
            }),
            0);
  EXPECT_EQ(keys[0], 'y');
  EXPECT_EQ(keys[1], 0);
  EXPECT_EQ(keys[2], 0xFF);
}

TEST(DoorConsoleRemote, ReadKeyWaitsForALateByte) {
  Call call(2400);
  call.caller.CallerSendsAt(kNoon + host::Seconds(100), "n");
  uint8_t key = 0;
  EXPECT_EQ(call.m.Run([&] { key = DoorReadKey(); }), 0);
  EXPECT_EQ(key, 'n');
  EXPECT_GE(call.m.sim.Now(), kNoon + host::Seconds(100));
}

TEST(DoorConsoleRemote, LocalKeyWinsOverAWaitingByte) {
  Call call(2400);
  call.caller.CallerSends("r");
  call.m.sim.TypeKeys("l");
  uint8_t first = 0, second = 0;
  EXPECT_EQ(call.m.Run([&] {
              first = DoorReadKey();
              second = DoorReadKey();
            }),
            0);
  EXPECT_EQ(first, 'l');
  EXPECT_EQ(second, 'r');
}

TEST(DoorConsoleRemote, LostCarrierEndsTheDoorAtOnce) {
  Call call(2400);
  call.caller.SetCarrier(false);
  call.caller.CallerSends("y");  // not read: the carrier test comes first
  EXPECT_EQ(call.m.Run([] { DoorReadKey(); }), 0);
  const std::string message = "Loss of Carrier Detected!  Returning to BBS!";
  EXPECT_EQ(call.caller.Received(), "\x1B[23;1H" + kYellow + kGrey + "\r\n" + kYellow + message + kGrey + "\r\n" + kYellow);
  EXPECT_EQ(call.m.RowText(22), message);
  EXPECT_EQ(call.m.Attr(1, 22), 14);
  EXPECT_EQ(call.m.sim.delayedMicros, 0);
  EXPECT_LT(call.m.sim.Now(), kNoon + host::Seconds(1));
}

// A hang-up while the door waits at a prompt ends it then, not at the inactivity limit:
// the node is free at once and no later caller on the line lands in this session.
TEST(DoorConsoleRemote, CarrierIsWatchedDuringTheWait) {
  Call call(2400);
  call.caller.HangUpAt(kNoon + host::Seconds(10));
  EXPECT_EQ(call.m.Run([] { DoorReadKey(); }), 0);
  EXPECT_EQ(call.m.RowText(22), "Loss of Carrier Detected!  Returning to BBS!");
  EXPECT_GE(call.m.sim.Now(), kNoon + host::Seconds(10));
  EXPECT_LT(call.m.sim.Now(), kNoon + host::Seconds(11));
  // The caller's side got the message too.
  EXPECT_NE(call.caller.Received().find("Loss of Carrier Detected!  Returning to BBS!"), std::string::npos);
}

TEST(DoorConsoleRemote, HandledSysopKeyRetestsTheCarrier) {
  Call call(2400);
  call.caller.HangUpAt(kNoon + host::Seconds(10));
  call.m.sim.At(kNoon + host::Seconds(5), [&] { call.m.sim.PressExtended(0x41); });  // F7
  EXPECT_EQ(call.m.Run([] { DoorReadKey(); }), 0);
  EXPECT_EQ(call.m.RowText(22), "Loss of Carrier Detected!  Returning to BBS!");
  EXPECT_LT(call.m.sim.Now(), kNoon + host::Seconds(11));
  EXPECT_EQ(DoorState.MinutesAllowed, 65);
}

TEST(DoorConsoleRemote, LocalModeNeverTouchesThePort) {
  Call call(0);
  call.caller.SetCarrier(false);
  call.caller.CallerSends("r");
  call.m.sim.TypeKeysAt(kNoon + host::Seconds(5), "l");
  uint8_t key = 0;
  EXPECT_EQ(call.m.Run([&] {
              key = DoorReadKey();
              DoorWriteLn("hello");
            }),
            0);
  EXPECT_EQ(key, 'l');
  EXPECT_EQ(call.caller.Received(), "");
  // The caller's byte is still in the ring, untaken.
  ASSERT_TRUE(PortByteWaiting());
  EXPECT_EQ(PortReadByte(), 'r');
}

// NULs a caller's terminal sends (a telnet client's CR NUL on a raw line, a line noise
// burst) are not text: they neither fill the 79 places nor vanish at the save.
TEST(DoorConsoleRemote, ReadLineTakesNoNuls) {
  Call call(2400);
  DoorState.AnsiGraphics = false;
  const std::string text(79, 'x');
  call.caller.CallerSends(std::string(79, '\0') + text + std::string("\r\0", 2));
  std::string line;
  EXPECT_EQ(call.m.Run([&] { line = DoorReadLine(79); }), 0);
  EXPECT_EQ(line, text);
  EXPECT_EQ(call.caller.Received(), text + "\r\n");
}

TEST(DoorConsoleRemote, ReadLineEchoesToTheCaller) {
  Call call(2400);
  DoorState.AnsiGraphics = false;
  call.caller.CallerSends(std::string("ab\b\b\bc\0d\r\n", 11));
  std::string line;
  uint8_t next = 0;
  EXPECT_EQ(call.m.Run([&] {
              line = DoorReadLine(79);
              next = DoorReadKey();
            }),
            0);
  EXPECT_EQ(line, "cd");
  // Two backspaces echoed (the third found the line empty); byte 0 is not taken.
  EXPECT_EQ(call.caller.Received(), "ab\b\bcd\r\n");
  EXPECT_EQ(call.m.RowText(1), "cd");
  EXPECT_EQ(next, '\n');
}

}  // namespace
