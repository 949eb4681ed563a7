// Every way out of a call, run through the program on the simulated host with the event
// log on: the log's start line, a saved entry, and the end line with its reason.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "app/event_log.h"
#include "app/options.h"
#include "app/program.h"
#include "door/state/door_state.h"
#include "host/lines/line.h"
#include "host/lines/sim_line.h"
#include "sim_machine.h"

namespace {

using host::Seconds;
using skribtest::ScratchDir;
using skribtest::SimMachine;

// Runs `action` at the first whole second at which the local screen shows `text`.
void WhenShown(SimMachine& m, const std::string& text, std::function<void()> action) {
  // The check is an event on the simulated clock and runs after this function has returned, so
  // text and action are copied. The machine is held by reference and must outlive the run.
  m.sim.At(m.sim.Now() + Seconds(1), [&m, text, action] {
    for (int row = 1; row <= 25; ++row)
      if (m.RowText(row).find(text) != std::string::npos) return action();
    // Not shown yet: look again a second later. There is no limit of its own, so a text that never
    // appears just leaves the action undone.
    WhenShown(m, text, action);
  });
}

// The events of the log, without the date, node and process in front.
std::vector<std::string> Events(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> events;
  std::string line;
  static const std::regex shape("[0-9-]+ [0-9:]+ node [0-9]+ pid [0-9]+: (.*)");
  while (std::getline(in, line)) {
    std::smatch m;
    // A line of another shape is kept and marked, so the comparison with the expected events fails
    // and shows it.
    events.push_back(std::regex_match(line, m, shape) ? m[1].str() : "(malformed) " + line);
  }
  return events;
}

std::string DoorSysOnCom1() {
  // One place more than the 38 lines, so that an index is the line's number in the drop file;
  // place 0 is not used.
  std::string lines[39];
  lines[1] = "COM1:";
  lines[2] = "2400";
  lines[4] = "2";
  lines[10] = "Ann Example";
  lines[14] = "SECRET";  // the password: never read
  lines[15] = "10";
  lines[19] = "60";
  lines[20] = "GR";
  std::string bytes;
  // Lines that were not set still go out as empty ones, which keeps the later ones at their
  // numbers.
  for (int i = 1; i <= 38; ++i) bytes += lines[i] + "\r\n";
  return bytes;
}

struct Way {
  const char* name;
  // Called before the program starts, so it can only write files, queue keys and plan events for
  // later.
  std::function<void(SimMachine&, ScratchDir&, host::SimLine&)> setUp;
  std::vector<std::string> events;  // the whole log, in order
};

const std::string kLocalStart = "start caller \"Ann Example\" rate local";

void LocalLogon(SimMachine& m, ScratchDir& dir) {
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  // The name is typed ahead and waits in the simulated keyboard until the program asks for it.
  m.sim.TypeKeys("Ann Example\r");
}

TEST(WaysOut, EachEndsTheLogWithItsReason) {
  const Way ways[] = {
      {"the caller declines the view",
       [](SimMachine& m, ScratchDir& dir, host::SimLine&) {
         LocalLogon(m, dir);
         WhenShown(m, "Care to view", [&m] { m.sim.TypeKeys("n"); });
       },
       {kLocalStart, "end normal end, exit code 0"}},
      {"an entry saved",
       [](SimMachine& m, ScratchDir& dir, host::SimLine&) {
         LocalLogon(m, dir);
         // All four steps are planned at once. Each waits for its own prompt, so the order of the
         // prompts sets the order of the keys.
         WhenShown(m, "Care to view", [&m] { m.sim.TypeKeys("y"); });
         WhenShown(m, "Do you wish to add", [&m] { m.sim.TypeKeys("y"); });
         // The escape byte is typed as part of the entry, yet the expected log line has only
         // "[1m": it does not reach the saved text.
         WhenShown(m, "grabs some spray paint", [&m] { m.sim.TypeKeys("Hello \x1b[1mwall\r"); });
         WhenShown(m, "Do you wish to save", [&m] { m.sim.TypeKeys("y"); });
       },
       {kLocalStart, "saved \"Hello [1mwall\" by \"Ann Example\"", "end normal end, exit code 0"}},
      {"the sysop's F9",
       [](SimMachine& m, ScratchDir& dir, host::SimLine&) {
         LocalLogon(m, dir);
         WhenShown(m, "Care to view", [&m] { m.sim.PressExtended(0x43); });
       },
       {kLocalStart, "end sysop quit (F9), exit code 0"}},
      {"no key for three minutes",
       [](SimMachine& m, ScratchDir& dir, host::SimLine&) { LocalLogon(m, dir); },
       {kLocalStart, "end inactivity time-out, exit code 0"}},
      {"the time used up",
       [](SimMachine& m, ScratchDir& dir, host::SimLine&) {
         LocalLogon(m, dir);
         WhenShown(m, "Care to view", [&m] {
           // Twelve presses for sixty minutes, so five minutes each.
           for (int i = 0; i < 12; ++i) m.sim.PressExtended(0x40);  // F6: sixty minutes taken
         });
       },
       {kLocalStart, "end time limit, exit code 0"}},
      {"the caller hangs up",
       [](SimMachine& m, ScratchDir& dir, host::SimLine& line) {
         dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
         dir.Write("DOOR.SYS", DoorSysOnCom1());
         m.SetParams({"door.cfg"});
         // Thirty simulated seconds from now, when the call is already under way: the log has its
         // start line first.
         line.HangUpAt(m.sim.Now() + Seconds(30));
       },
       {"start caller \"Ann Example\" rate 2400", "end carrier lost, exit code 0"}},
      {"a fatal start-up error", [](SimMachine&, ScratchDir&, host::SimLine&) {},
       {"end fatal start-up error: \xE2\x96\xA0 ERROR: Unable to open file 'door.cfg'!, exit code 0"}},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    // A new machine and directory for each way, so no keys, planned events or files carry over.
    SimMachine m;
    ScratchDir dir;
    m.sim.multitasker.windowsCheckAl = 4;
    host::SimLine line(m.sim);
    host::AttachLine(1, &line);
    way.setUp(m, dir, line);
    std::string error;
    ASSERT_TRUE(OpenEventLog(dir.path() + "/skrib.log", error)) << error;
    ProgramOptions options;
    options.doorParams = {"door.cfg"};
    // Only the hang-up needs a caller on the line; the other ways run as local calls.
    if (std::string(way.name) != "the caller hangs up") options.doorParams.push_back("/L");
    const int code = RunProgram(m.sim, options);
    LogCallEnd(code);  // as the program's main does
    // Closed before the file is read and before the next round opens a log elsewhere.
    CloseEventLog();
    // The line is destroyed at the end of this round, so it is detached first and no pointer to it
    // stays behind.
    host::AttachLine(1, nullptr);
    EXPECT_EQ(code, 0);
    // The whole log is compared, so an extra or missing line fails as well as a wrong one.
    EXPECT_EQ(Events(dir.path() + "/skrib.log"), way.events);
  }
}

TEST(WaysOut, ARunTimeErrorEndsTheLogWithItsNumber) {
  SimMachine m;
  ScratchDir dir;
  m.sim.multitasker.windowsCheckAl = 4;
  LocalLogon(m, dir);
  // The expected log has the start line before the error, so this file is read only after the call
  // was logged.
  dir.Write("skribset.cfg", "nine\r\n");  // a colour that is no number
  std::string error;
  ASSERT_TRUE(OpenEventLog(dir.path() + "/skrib.log", error)) << error;
  ProgramOptions options;
  options.doorParams = {"door.cfg", "/L"};
  const int code = RunProgram(m.sim, options);
  // No reason was noted, so the end line is made from the exit code alone.
  LogCallEnd(code);
  CloseEventLog();
  EXPECT_EQ(code, 106);
  EXPECT_EQ(Events(dir.path() + "/skrib.log"),
            (std::vector<std::string>{kLocalStart, "end run-time error 106, exit code 106"}));
}

}  // namespace
