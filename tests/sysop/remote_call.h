// A caller on COM1 of the simulated machine, and a chat run from both sides.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "caller_terminal.h"
#include "door/console/door_console.h"
#include "door/serial/uart_driver.h"
#include "door/sysop/chat.h"
#include "door/sysop/sysop_keys.h"
#include "door_screen.h"
#include "host/lines/sim_line.h"

namespace sysoptest {

struct RemoteCall {
  explicit RemoteCall(skribtest::SimMachine& machine, int32_t rate = 2400) : m(machine), line(machine.sim) {
    host::AttachLine(1, &line);
    DoorState.ComPort = 1;
    DoorState.BaudRate = rate;
    OpenPort(1);
    SetPortParameters(rate, 8, 0, 1);
  }

  // The caller's screen: everything the door sent so far, played into a terminal.
  CallerTerminal Screen() const {
    CallerTerminal terminal;
    terminal.Play(line.Received());
    return terminal;
  }

  skribtest::SimMachine& m;
  host::SimLine line;
};

// One thing typed in a chat: by the sysop at the keyboard or by the caller on the line,
// `at` seconds after the chat began. The caller's bytes arrive at the line's rate, and the
// chat takes one look at the line per timer tick when it has nothing to do.
struct Typed {
  double at;
  bool sysop;
  std::string bytes;
};

inline Typed Sysop(double at, std::string bytes) { return {at, true, std::move(bytes)}; }
inline Typed Caller(double at, std::string bytes) { return {at, false, std::move(bytes)}; }

// Both screens just before the sysop's ESC.
struct ChatLook {
  std::vector<uint8_t> local;
  CallerTerminal caller;
  int column = 0, row = 0;
  std::string Row(int r) const { return RowText(local, r); }
  uint8_t Attr(int c, int r) const { return local[(r - 1) * 160 + (c - 1) * 2 + 1]; }
};

// F10, the script, a look at both screens at `lookAt` seconds, the sysop's ESC after it.
inline ChatLook RunChat(RemoteCall& call, const std::vector<Typed>& script, double lookAt = 200) {
  skribtest::SimMachine& m = call.m;
  const int64_t start = m.sim.Now();
  ChatLook look;
  for (const Typed& t : script) {
    if (t.sysop)
      m.sim.TypeKeysAt(start + host::Seconds(t.at), t.bytes);
    else
      call.line.CallerSendsAt(start + host::Seconds(t.at), t.bytes);
  }
  m.sim.At(start + host::Seconds(lookAt), [&] {
    look.local = Cells();
    look.caller = call.Screen();
    look.column = ConsoleCursorColumn();
    look.row = ConsoleCursorRow();
  });
  m.sim.TypeKeysAt(start + host::Seconds(lookAt + 0.001), "\x1b");
  m.sim.PressExtended(0x44);  // F10
  GiveUpAfterAnHour(m);
  EXPECT_EQ(ReadLocalKey(), 0);
  EXPECT_FALSE(InChat);
  return look;
}

}  // namespace sysoptest
