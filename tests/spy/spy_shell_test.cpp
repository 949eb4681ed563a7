// Alt+D from a watcher: the shell runs only where the door has the sysop's terminal. On a
// door without one (a BBS daemon's), the watcher is told in one line and the caller on
// the line is sent nothing; on a door with one, the shell runs as at the local keyboard.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "door/sysop/status_bar.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "host/lines/line.h"
#include "host/lines/sim_line.h"
#include "host/spy/spy_host.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "sim_machine.h"
#include "watcher.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;
using skribtest::TestWatcher;

TEST(SpyShell, AltDFromAWatcherRunsAShellOnlyWhereTheDoorHasATerminal) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "a door with the sysop's terminal" : "a door without a terminal");
    ScratchDir dir;
    SimMachine m;
    m.sim.hasTerminal = terminal;
    std::string error;
    const std::string path = skribtest::SpyPath(dir);
    auto spy = host::SpyHost::Open(m.sim, path, error);
    ASSERT_TRUE(spy) << error;
    pc::PowerOn(*spy);
    ConsoleInit();
    ResetDoorLibrary();
    pc::dos::SetEnvironment({{"COMSPEC", "/bin/true"}});
    host::SimLine line(m.sim);
    host::AttachLine(1, &line);
    DoorState.ComPort = 1;
    DoorState.BaudRate = 38400;
    DoorState.MinutesAllowed = 60;
    const ClockTimeOfDay now = ClockTime();
    DoorState.LogonTime = {now.Hour, now.Minute, now.Second};
    OpenPort(1);
    SetPortParameters(38400, 8, 0, 1);

    TestWatcher w;
    ASSERT_EQ(w.Connect(path), 0);
    w.Send(std::string("\0\x20", 2) + "q");  // Alt+D, then an ordinary key
    uint8_t key = 0;
    EXPECT_EQ(m.Run([&] { key = DoorReadKey(); }), 0) << m.RowText(1);
    EXPECT_EQ(key, 'q');
    w.Pump(1000);

    EXPECT_EQ(m.sim.shellRuns.size(), terminal ? 1u : 0u);
    EXPECT_EQ(line.Received().find("dropped to DOS") != std::string::npos, terminal) << line.Received();
    if (terminal) {
      EXPECT_TRUE(w.notices.empty());
    } else {
      ASSERT_EQ(w.notices.size(), 1u);
      EXPECT_EQ(w.notices[0], "No shell can run here: this door has no terminal of the sysop's.");
      EXPECT_TRUE(m.sim.diagnostics.empty()) << "the notice is the watcher's alone";
    }
    ClosePort();
    host::DetachLine(&line);
    pc::PowerOn(m.sim);  // nothing points at the spy afterwards
  }
}

}  // namespace
