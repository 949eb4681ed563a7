// The door console's input side at the local keyboard: the watchdog ends on the virtual
// clock, the idle count, line input.
#include <gtest/gtest.h>

#include <string>

#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "door/platform/multitasker.h"
#include "door/state/door_state.h"
#include "door/sysop/status_bar.h"
#include "sim_machine.h"

namespace {

using skribtest::SimMachine;

// The screen and the call as start-up leaves them, the clock at the given time.
void StartedAt(SimMachine& m, int64_t clock) {
  m.sim.SetClock(clock);
  const ClockTimeOfDay now = ClockTime();
  DoorState.LogonTime = {now.Hour, now.Minute, now.Second};
  ConsoleAttribute = 7;
  ConsoleClearWindow();
  ConsoleWindow(1, 1, 80, 23);
  DrawStatusBar(true);
}

constexpr int64_t kNoon = host::ClockAt(12, 0, 0);

// Three idle ticks of more than 60 whole seconds each, then the 1000 ms pause. The message
// is written at row 23 in yellow; its own line end then scrolls the window up one row.
void ExpectInactivityEnd(SimMachine& m, int64_t prompt) {
  EXPECT_EQ(m.RowText(22), "Keyboard input time has expired!");
  EXPECT_EQ(m.Attr(1, 22), 14);
  EXPECT_EQ(m.RowText(23), "");
  EXPECT_EQ(m.sim.delayedMicros, host::Millis(1000));
  EXPECT_GE(m.sim.Now(), prompt + host::Seconds(183));
  EXPECT_LT(m.sim.Now(), prompt + host::Seconds(187));
}

TEST(DoorReadKey, InactivityEndsTheDoorAtTheThirdTick) {
  // Spinning, and giving up time slices to a multitasker, end alike.
  for (const int16_t kind : {0, 2, 4}) {
    SCOPED_TRACE(kind);
    SimMachine m;
    StartedAt(m, kNoon);
    DoorState.MultitaskerPresent = kind;
    MultitaskerKind = kind;
    EXPECT_EQ(m.Run([] { DoorReadKey(); }), 0);
    ExpectInactivityEnd(m, kNoon);
    if (kind != 0) {
      // The loop reads only the time of day, in whole seconds: a release lasts to the
      // next one (a release paced by the tick would give some 3,300 waits).
      EXPECT_GE(m.sim.waits, 150);
      EXPECT_LE(m.sim.waits, 200);
    }
  }
}

TEST(DoorReadKey, InactivityMessageWithoutAnsiFollowsAtTheCursor) {
  SimMachine m;
  StartedAt(m, kNoon);
  DoorState.AnsiGraphics = false;
  ConsoleAttribute = 0x1B;
  DoorWrite("Your choice? ");
  EXPECT_EQ(m.Run([] { DoorReadKey(); }), 0);
  EXPECT_EQ(m.RowText(1), "Your choice?");
  EXPECT_EQ(m.RowText(2), "Keyboard input time has expired!");
  EXPECT_EQ(m.Attr(1, 2), 0x1B);
}

TEST(DoorReadKey, TimeLimitEndsTheDoor) {
  SimMachine m;
  StartedAt(m, kNoon);
  DoorState.MinutesAllowed = 2;
  EXPECT_EQ(m.Run([] { DoorReadKey(); }), 0);
  EXPECT_EQ(m.RowText(22), "Sorry, your time has expired!");
  EXPECT_EQ(m.Attr(1, 22), 14);
  EXPECT_EQ(m.sim.delayedMicros, host::Millis(1000));
  EXPECT_GE(m.sim.Now(), kNoon + host::Seconds(120));
  EXPECT_LT(m.sim.Now(), kNoon + host::Seconds(122));
}

TEST(DoorReadKey, NoTimeLeftEndsAtTheFirstPassButAWaitingKeyIsReturned) {
  SimMachine m;
  StartedAt(m, kNoon);
  DoorState.MinutesAllowed = 0;
  m.sim.TypeKeys("y");
  uint8_t key = 0;
  EXPECT_EQ(m.Run([&] {
              key = DoorReadKey();
              DoorReadKey();
            }),
            0);
  EXPECT_EQ(key, 'y');
  EXPECT_EQ(m.RowText(22), "Sorry, your time has expired!");
  EXPECT_LT(m.sim.Now(), kNoon + host::Seconds(2));
}

TEST(DoorReadKey, WaitAcrossMidnight) {
  // The idle ticks count on past midnight: the end comes 3 minutes after the prompt.
  {
    SimMachine m;
    const int64_t prompt = host::ClockAt(23, 58, 30);
    StartedAt(m, prompt);
    m.sim.TypeKeysAt(host::ClockAt(24, 10, 0), "z");  // would be read if the ticks stopped
    EXPECT_EQ(m.Run([] { DoorReadKey(); }), 0);
    ExpectInactivityEnd(m, prompt);
  }
  // A key two minutes after a prompt just before midnight is returned.
  {
    SimMachine m;
    StartedAt(m, host::ClockAt(23, 59, 0));
    m.sim.TypeKeysAt(host::ClockAt(24, 1, 0), "k");
    uint8_t key = 0;
    EXPECT_EQ(m.Run([&] { key = DoorReadKey(); }), 0);
    EXPECT_EQ(key, 'k');
  }
}

TEST(DoorReadKey, ExtendedLocalKeyRestartsTheIdleCount) {
  // F7 (give five minutes), then a cursor key that nothing uses.
  for (const uint8_t scanCode : {0x41, 0x48}) {
    SCOPED_TRACE(scanCode);
    SimMachine m;
    StartedAt(m, kNoon);
    m.sim.At(kNoon + host::Seconds(150), [&] { m.sim.PressExtended(scanCode); });
    EXPECT_EQ(m.Run([] { DoorReadKey(); }), 0);
    ExpectInactivityEnd(m, kNoon + host::Seconds(150));
  }
}

TEST(DoorReadKey, EachCallCountsFromZero) {
  SimMachine m;
  StartedAt(m, kNoon);
  m.sim.TypeKeysAt(kNoon + host::Seconds(170), "a");
  uint8_t key = 0;
  int64_t second = 0;
  EXPECT_EQ(m.Run([&] {
              key = DoorReadKey();
              second = m.sim.Now();
              DoorReadKey();
            }),
            0);
  EXPECT_EQ(key, 'a');
  ExpectInactivityEnd(m, second);
}

TEST(DoorReadKey, StatusBarRefreshedOnEveryIdleTick) {
  SimMachine m;
  StartedAt(m, kNoon);
  m.sim.TypeKeysAt(kNoon + host::Seconds(125), "a");
  EXPECT_EQ(m.Run([] { DoorReadKey(); }), 0);
  // Two ticks passed: the bar shows the minutes of the second one.
  EXPECT_EQ(m.RowText(24).substr(65), "Time On  :   2");
  EXPECT_EQ(m.RowText(25).substr(65), "Time Left : 58");
}

struct LineCase {
  const char* name;
  int16_t maxLength;
  std::string keys;
  std::string line;
  std::string shown;  // row 1
};

TEST(DoorReadLine, EditingAndLimits) {
  const std::string eighty(80, 'x');
  const std::vector<LineCase> cases = {
      {"plain line", 79, "hello\r", "hello", "hello"},
      {"backspace takes back one", 79, "helo\bp\r", "help", "help"},
      {"backspace on an empty line does nothing", 79, "\b\b\bok\r", "ok", "ok"},
      {"the 80th key is dropped at 79", 79, eighty + "\r", eighty.substr(0, 79), eighty.substr(0, 79)},
      {"a backspace frees a place again", 79, eighty + "\bZ\r", eighty.substr(0, 78) + "Z",
       eighty.substr(0, 78) + "Z"},
      {"length 0 takes 80", 0, eighty + "y\r", eighty, eighty},
      {"negative length takes 80", -5, eighty + "y\r", eighty, eighty},
      {"length 3", 3, "abcd\r", "abc", "abc"},
      // DEL is what most terminals send for the Backspace key.
      {"DEL takes back one, as backspace", 79, "typo\x7F\x7F" "ed\r", "tyed", "tyed"},
      {"DEL on an empty line does nothing", 79, "\x7F\x7Fok\r", "ok", "ok"},
      {"DEL frees a place in a full line", 3, "abcd\x7F" "z\r", "abz", "abz"},
      // The board stores no control byte: the line takes none, so none can fill its room.
      {"tab, LF, Ctrl-A and ESC are not taken", 79, "a\tb\n\x01\x1B" "c\r", "abc", "abc"},
      {"control bytes do not fill the room", 3, "\x01\x02\x03\x04" "abc\x05\r", "abc", "abc"},
      {"bytes from 128 up are text", 79, "\x80\xC4\xFF\r", "\x80\xC4\xFF", "\x80\xC4\xFF"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    StartedAt(m, kNoon);
    m.sim.TypeKeys(c.keys);
    std::string line;
    const int16_t maxLength = c.maxLength;
    EXPECT_EQ(m.Run([&] { line = DoorReadLine(maxLength); }), 0);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(m.RowText(1), c.shown);
  }
}

TEST(DoorReadLine, EchoUsesTheColourInForceAndEndsTheLine) {
  SimMachine m;
  StartedAt(m, kNoon);
  m.sim.TypeKeys("hi\r\n");
  std::string line;
  uint8_t next = 0;
  EXPECT_EQ(m.Run([&] {
              DoorSetColour(11, 1);
              line = DoorReadLine(10);
              next = DoorReadKey();  // the LF of a CR LF Enter waits
            }),
            0);
  EXPECT_EQ(line, "hi");
  EXPECT_EQ(m.Attr(1, 1), 0x1B);
  EXPECT_EQ(m.Attr(2, 1), 0x1B);
  EXPECT_EQ(ConsoleAttribute, 0x1B);
  EXPECT_EQ(next, '\n');
}

TEST(DoorReadLine, EscapeIsNeitherStoredNorEchoed) {
  SimMachine m;
  StartedAt(m, kNoon);
  m.sim.TypeKeys("\x1B[2Jx\r");
  std::string line;
  EXPECT_EQ(m.Run([&] { line = DoorReadLine(10); }), 0);
  EXPECT_EQ(line, "[2Jx");  // what is left is plain text, and shown as such
  EXPECT_EQ(m.RowText(1), "[2Jx");
}

}  // namespace
