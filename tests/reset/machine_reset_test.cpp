// A SimMachine reset after a session behaves as a new machine in a new process: for the
// same visit it leaves the same memory, the same port trace, the same bytes to the caller,
// the same board and the same host records. (The fuzz targets reset one machine per input
// and rely on this.) Each run is a child process, so "new" really is the state a program
// starts in; this process itself never runs door code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/skrib.h"
#include "door/state/startup.h"
#include "child_process.h"
#include "host/lines/sim_line.h"
#include "pc/dos.h"
#include "pc/io_bus.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "sim_machine.h"

namespace {

constexpr uint8_t kF7 = 0x41, kF10 = 0x44;

void Write(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Read(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything a visit leaves that can be seen from outside the door code, as one text.
std::string Record(skribtest::SimMachine& m, const host::SimLine& line, int code, const std::vector<std::string>& trace) {
  std::string r = "exit " + std::to_string(code) + "\n";
  r += "now " + std::to_string(m.sim.Now()) + " waits " + std::to_string(m.sim.waits) + " reads " +
       std::to_string(m.sim.clockReads) + " presents " + std::to_string(m.sim.presents) + " beeps " +
       std::to_string(m.sim.beeps) + " delayed " + std::to_string(m.sim.delayedMicros) + "\n";
  for (const std::string& d : m.sim.diagnostics) r += "diagnostic " + d + "\n";
  for (const std::string& t : trace) r += t + "\n";
  r += "caller got " + line.Received() + "\n";
  r += "board " + Read("Skrib.dat") + "\n";
  r += "memory ";
  r.append(reinterpret_cast<const char*>(pc::MemoryBase()), pc::kMemorySize);
  return r;
}

// The visit compared: a caller on COM1 answers the ANSI probe, views the board, adds an
// entry and takes the credits; the port trace runs all through.
std::string CallerVisit(skribtest::SimMachine& m) {
  // Files are no part of the machine: whatever an earlier session left goes.
  for (const auto& entry : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(entry.path());
  char cwd[4096];
  pc::dos::SetRootDirectory(::getcwd(cwd, sizeof cwd) ? cwd : ".");
  Write("door.cfg", "GAP\r\n\\\r\n\r\n\r\n0\r\n");
  Write("DOOR.SYS",
        "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nAnn Example\r\nTown\r\n555\r\n555\r\n\r\n"
        "10\r\n1\r\n01/01/90\r\n3600\r\n5\r\nGR\r\n");
  Write("Skrib.dat", "text 1\r\nname 1\r\n");
  Write("title.ans", "\x1b[2J\x1b[1;33mTHE SKRIB\r\n");
  m.SetParams({"door.cfg"});
  host::SimLine line(m.sim);
  host::AttachLine(1, &line);
  const int64_t t0 = m.sim.Now();
  const char* pieces[] = {"\x1b[1;1R", "Y", "Y", "a line\r", "Y", " "};
  for (int i = 0; i < 6; ++i) line.CallerSendsAt(t0 + host::Seconds(1) + host::Seconds(2) * i, pieces[i]);
  pc::StartPortTrace();
  const int code = m.Run([] {
    DoorStartUp();
    SkribMain();
  });
  const std::vector<std::string> trace = pc::StopPortTrace();
  host::AttachLine(1, nullptr);
  return Record(m, line, code, trace);
}

// Sessions that leave as much behind as they can: another screen, look interval and
// multitasker, the sysop's keys and chat, a hang-up in the middle of a line, a caller on
// COM2 with the UART's FIFO and interrupt line in use, a run-time error.
void MessyLocalSession(skribtest::SimMachine& m) {
  char cwd[4096];
  pc::dos::SetRootDirectory(::getcwd(cwd, sizeof cwd) ? cwd : ".");
  m.sim.videoMode = 7;
  m.sim.lookInterval = 512;
  m.sim.multitasker.windowsCheckAl = 4;
  m.sim.cga = true;
  pc::PowerOn(m.sim);  // the host's answers are read at power-on
  Write("door.cfg", "GAP\r\n.\r\nline three\r\nline four\r\n0\r\n");
  Write("skribset.cfg", "bogus\r\n");
  m.SetParams({"door.cfg", "/L"});
  m.sim.TypeKeys("Sysop Here\r");
  m.sim.PressExtended(kF7);
  m.sim.PressExtended(kF10);
  m.sim.TypeKeys("hello\r\x1b");
  m.sim.TypeKeys("YYsysop line\rY");
  (void)m.Run([] {
    DoorStartUp();
    SkribMain();
  });
}

void MessyRemoteSession(skribtest::SimMachine& m) {
  char cwd[4096];
  pc::dos::SetRootDirectory(::getcwd(cwd, sizeof cwd) ? cwd : ".");
  Write("door.cfg", "GAP\r\n\\\r\n\r\n\r\n0\r\n");
  Write("DOOR.SYS",
        "COM2:\r\n2400\r\n8\r\n1\r\n2400\r\nY\r\nY\r\nY\r\nY\r\nBob Caller\r\nCity\r\n555\r\n555\r\n\r\n"
        "99\r\n7\r\n01/01/90\r\n60\r\n1\r\nNG\r\n");
  Write("Skrib.dat", "old\r\nentry\r\n");
  Write("skribset.cfg", "");
  m.SetParams({"door.cfg"});
  host::SimLine line(m.sim);
  host::AttachLine(2, &line);
  const int64_t t0 = m.sim.Now();
  line.CallerSendsAt(t0 + host::Seconds(2), "YYhalf a li");
  line.CallerSendsAt(t0 + host::Seconds(3), std::string(3000, 'x'));
  line.HangUpAt(t0 + host::Seconds(9));
  (void)m.Run([] {
    DoorStartUp();
    SkribMain();
  });
  host::AttachLine(2, nullptr);
}

struct Case {
  const char* name;
  std::function<void(skribtest::SimMachine&)> before;
};

const std::vector<Case>& ResetCases() {
  static const std::vector<Case> cases = {
      {"after the same visit", [](skribtest::SimMachine& m) { (void)CallerVisit(m); }},
      {"after a sysop's session", MessyLocalSession},
      {"after a caller on COM2 who hung up", MessyRemoteSession},
      {"after both, reset between", [](skribtest::SimMachine& m) {
         MessyLocalSession(m);
         m.Reset();
         MessyRemoteSession(m);
       }},
  };
  return cases;
}

// One run in a new process, in the directory named first: the visit on a new machine
// (case -1), or on one reset after the case numbered second. Its answer goes to
// <directory>.out beside the directory.
SKRIB_CHILD_ROLE(VisitInANewProcess) {
  const std::string& dir = args.at(0);
  const int index = std::stoi(args.at(1));
  if (::chdir(dir.c_str()) != 0) return 1;
  std::string answer;
  skribtest::SimMachine m;
  if (index >= 0) {
    ResetCases().at(static_cast<size_t>(index)).before(m);
    m.Reset();
  }
  answer = CallerVisit(m);
  std::ofstream o("../" + dir + ".out", std::ios::binary);
  o << answer;
  return o ? 0 : 1;
}

// Runs case `index` in a child process in its own directory `dir`; its answer.
std::string InChild(const std::string& dir, int index) {
  std::filesystem::create_directory(dir);
  skribtest::ChildProcess child;
  EXPECT_TRUE(child.StartRole("VisitInANewProcess", {dir, std::to_string(index)}));
  EXPECT_EQ(child.Wait(300), 0) << dir;
  return Read(dir + ".out");
}

TEST(MachineReset, AResetMachineRunsAVisitAsANewOneDoes) {
  skribtest::ScratchDir scratch;
  const std::string fresh = InChild("fresh", -1);
  ASSERT_GT(fresh.size(), pc::kMemorySize);
  EXPECT_NE(fresh.find("caller got "), std::string::npos);
  EXPECT_NE(fresh.find("text 1\r\nname 1\r\na line\r\nAnn Example\r\n"), std::string::npos)
      << "the visit did not save its entry: " << fresh.substr(fresh.find("caller got"), 3000);

  for (size_t n = 0; n < ResetCases().size(); ++n) {
    SCOPED_TRACE(ResetCases()[n].name);
    const std::string reset = InChild("reset" + std::to_string(n), static_cast<int>(n));
    // The first difference, readably, rather than two megabytes.
    size_t at = 0;
    while (at < fresh.size() && at < reset.size() && fresh[at] == reset[at]) ++at;
    EXPECT_TRUE(at == fresh.size() && at == reset.size()) << "first difference at byte " << at << ": fresh \""
                                << fresh.substr(at > 40 ? at - 40 : 0, 80) << "\" reset \""
                                << reset.substr(at > 40 ? at - 40 : 0, 80) << "\"";
  }
}

}  // namespace
