// --caller and the DOOR32.SYS socket at start-up: which port the caller's line goes
// behind, the rate a hand-over gets, and the checks on what the BBS hands down.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>

#include "app/check.h"
#include "door/config/door_config.h"
#include "door/state/caller_line.h"
#include "door/state/door_state.h"
#include "door/state/startup.h"
#include "host/lines/caller_line.h"
#include "host/lines/com_lines.h"
#include "host/lines/line.h"
#include "host/lines/line_config.h"
#include "host/real/diagnostics.h"
#include "pc/dos.h"
#include "sim_machine.h"

namespace {

struct Node {
  explicit Node(const std::string& type = "GAP") {
    pc::dos::SetRootDirectory(dir.path());
    dir.Write("door.cfg", type + "\r\nC:\\BBS\r\n\r\n\r\n\r\n");
    m.SetParams({"door.cfg"});
  }
  ~Node() {
    host::ResetCallerLine();
    host::ResetComLineConfigs();
  }
  void DoorSys(const std::string& port, const std::string& rate) const {
    std::string text = port + "\r\n" + rate + "\r\n";
    for (int line = 3; line <= 38; ++line) text += line == 10 ? "Ann Example\r\n" : line == 20 ? "GR\r\n" : "1\r\n";
    dir.Write("BBS/DOOR.SYS", text);
  }
  void Door32(int commType, int handle, int rate) const {
    dir.Write("BBS/DOOR32.SYS", std::to_string(commType) + "\r\n" + std::to_string(handle) + "\r\n" +
                                    std::to_string(rate) + "\r\nBBS\r\n1\r\nAnn Example\r\nAnn\r\n50\r\n60\r\n1\r\n1\r\n");
  }
  int Start() {
    return m.Run([] {
      ReadDoorConfig();
      TakeCallerLine();
    });
  }
  skribtest::SimMachine m;
  skribtest::ScratchDir dir;
};

TEST(CallerLine, PortAndRateOfAHandOver) {
  const struct {
    const char* what;
    std::string caller, port, rate;
    int comPort;
    int32_t baudRate;
    bool wired;
  } cases[] = {
      {"COM0: is taken as COM1 at 38400", "stdio", "COM0:", "0", 1, 38400, true},
      {"COM0: with a rate on line 2 too", "tcp:127.0.0.1:2323", "COM0:", "115200", 1, 38400, true},
      {"the port the drop file names", "unix:/run/node1.sock", "COM2:", "19200", 2, 19200, true},
      {"a named port at rate 0 keeps its port", "stdio,utf8", "COM3:", "0", 3, 38400, true},
      {"COM5: is no port the door has", "stdio", "COM5:", "9600", 1, 9600, true},
      {"no --caller: COM0: stays local", "", "COM0:", "0", 0, 0, false},
      {"no --caller: the drop file's port as it was", "", "COM2:", "2400", 2, 2400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Node n;
    std::string error;
    if (!c.caller.empty()) {
      ASSERT_TRUE(host::ConfigureCallerLine(c.caller, error)) << error;
    }
    n.DoorSys(c.port, c.rate);
    EXPECT_EQ(n.Start(), 0);
    EXPECT_EQ(n.m.sim.beeps, 0) << n.m.RowText(1);
    EXPECT_EQ(DoorState.ComPort, c.comPort);
    EXPECT_EQ(DoorState.BaudRate, c.baudRate);
    if (c.wired) {
      EXPECT_EQ(host::ComLineConfig(c.comPort), c.caller);
    }
    for (int port = 1; port <= 4; ++port) {
      if (!c.wired || port != c.comPort) {
        EXPECT_EQ(host::ComLineConfig(port).rfind("tty:/dev/ttyS", 0), 0u) << port;
      }
    }
  }
}

TEST(CallerLine, ReplacesTheComOptionOfThatPort) {
  Node n;
  std::string error;
  ASSERT_TRUE(host::ConfigureComLine(1, "tty:/dev/ttyS7", error));
  ASSERT_TRUE(host::ConfigureCallerLine("fd:5", error));
  n.DoorSys("COM1:", "38400");
  EXPECT_EQ(n.Start(), 0);
  EXPECT_EQ(host::ComLineConfig(1), "fd:5");
}

TEST(CallerLine, LocalLogonTakesNoLine) {
  Node n;
  std::string error;
  ASSERT_TRUE(host::ConfigureCallerLine("stdio", error));
  n.m.SetParams({"door.cfg", "/L"});
  n.m.sim.TypeKeys("Sysop\r");
  EXPECT_EQ(n.Start(), 0);
  EXPECT_EQ(DoorState.ComPort, 0);
  EXPECT_EQ(DoorState.BaudRate, 0);
  EXPECT_EQ(host::ComLineConfig(1), "tty:/dev/ttyS0");
}

TEST(CallerLine, Door32SocketBecomesATelnetLine) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  {
    Node n("DOOR32");
    n.Door32(2, pair[0], 0);
    EXPECT_EQ(n.Start(), 0);
    EXPECT_EQ(n.m.sim.beeps, 0) << n.m.RowText(1);
    EXPECT_EQ(DoorState.ComPort, 1);
    EXPECT_EQ(DoorState.BaudRate, 38400);
    EXPECT_EQ(host::ComLineConfig(1), "fd:" + std::to_string(pair[0]) + ",telnet");
    // The socket is the caller's: the sysop's shell does not inherit it.
    EXPECT_TRUE(::fcntl(pair[0], F_GETFD) & FD_CLOEXEC);
  }
  {
    // --caller says how the connection comes: the socket in the file is not used.
    Node n("DOOR32");
    std::string error;
    ASSERT_TRUE(host::ConfigureCallerLine("fd:" + std::to_string(pair[0]), error));
    n.Door32(2, pair[0], 57600);
    EXPECT_EQ(n.Start(), 0);
    EXPECT_EQ(host::ComLineConfig(1), "fd:" + std::to_string(pair[0]));
    EXPECT_EQ(DoorState.BaudRate, 57600);
  }
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST(CallerLine, Door32HandleThatIsNoConnectedSocket) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  const int handles[] = {pipeFds[0], listener, 987};
  for (int handle : handles) {
    SCOPED_TRACE(handle);
    Node n("DOOR32");
    n.Door32(2, handle, 38400);
    EXPECT_EQ(n.Start(), 0);
    EXPECT_EQ(n.m.sim.beeps, 2);
    EXPECT_EQ(n.m.RowText(1), "\xFE ERROR: Handle " + std::to_string(handle) + " in DOOR32.SYS is not a connected socket!");
    EXPECT_EQ(host::ComLineConfig(1), "tty:/dev/ttyS0");
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  ::close(listener);
}

TEST(CallerLine, Door32LocalAndNoSocket) {
  {
    Node n("DOOR32");
    n.Door32(0, 5, 38400);  // a local call whatever line 2 says
    EXPECT_EQ(n.Start(), 0);
    EXPECT_EQ(DoorState.BaudRate, 0);
    EXPECT_EQ(host::ComLineConfig(1), "tty:/dev/ttyS0");
  }
  {
    Node n("DOOR32");
    std::string error;
    ASSERT_TRUE(host::ConfigureCallerLine("unix:/tmp/node.sock", error));
    n.Door32(2, -1, 0);  // no socket: the connection comes the way --caller says
    EXPECT_EQ(n.Start(), 0);
    EXPECT_EQ(DoorState.ComPort, 1);
    EXPECT_EQ(DoorState.BaudRate, 38400);
    EXPECT_EQ(host::ComLineConfig(1), "unix:/tmp/node.sock");
  }
}

TEST(CallerLine, StatusBarShowsTheHandOverRate) {
  Node n;
  std::string error;
  ASSERT_TRUE(host::ConfigureCallerLine("stdio", error));
  n.DoorSys("COM0:", "0");
  std::string bar;
  EXPECT_EQ(n.m.Run([&] {
    DoorStartUp();
    bar = n.m.RowText(24) + n.m.RowText(25);
  }),
            0);
  EXPECT_NE(bar.find("(38400)"), std::string::npos) << bar;
}

// The set-up check run with the BBS's command line shows the port and rate the call will
// run on, not the drop file's "COM0:" and 0, which would read as a local call.
TEST(CallerLine, CheckShowsTheHandOverPortAndRate) {
  const struct {
    const char* what;
    std::string caller, port, rate;
    std::vector<std::string> params;
    const char* comPort;
    const char* baudRate;
  } cases[] = {
      {"COM0: at 0 under --caller", "stdio", "COM0:", "0", {"door.cfg"}, "\"ComPort\": 1,", "\"BaudRate\": 38400,"},
      {"the drop file's port and rate kept", "fd:5", "COM2:", "19200", {"door.cfg"}, "\"ComPort\": 2,", "\"BaudRate\": 19200,"},
      {"no --caller: still local", "", "COM0:", "0", {"door.cfg"}, "\"ComPort\": 0,", "\"BaudRate\": 0,"},
      {"a local logon ignores --caller", "stdio", "COM0:", "0", {"door.cfg", "/L"}, "\"ComPort\": 0,", "\"BaudRate\": 0,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Node n;
    std::string error;
    if (!c.caller.empty()) {
      ASSERT_TRUE(host::ConfigureCallerLine(c.caller, error)) << error;
    }
    n.DoorSys(c.port, c.rate);
    n.m.SetParams(c.params);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(n.m.Run([] { RunCheck(); }), 0);
    const std::string json = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(json.find(c.comPort), std::string::npos) << json;
    EXPECT_NE(json.find(c.baudRate), std::string::npos) << json;
    EXPECT_EQ(host::ComLineConfig(1), "tty:/dev/ttyS0");  // the check wires no line
  }
}

TEST(CallerLine, ConfigsAndTheLocalTerminal) {
  const struct {
    std::string config;
    bool valid, sharesTerminal;
  } cases[] = {
      {"stdio", true, true},         {"stdio,telnet,utf8", true, true}, {"fd:0", true, true},
      {"fd:2", true, true},          {"fd:3,telnet", true, false},      {"unix:/run/bbs/n1.sock", true, false},
      {"unix:/x,telnet,utf8", true, false}, {"tcp:127.0.0.1:5000", true, false}, {"tty:/dev/ttyS0,utf8", true, false},
      {"unix:", false, false},       {"unix:/x,nocts", false, false},   {"pipe:3", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    std::string error;
    EXPECT_EQ(host::ConfigureCallerLine(c.config, error), c.valid) << error;
    if (!c.valid) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(host::CallerLineConfig(), c.config);
    EXPECT_EQ(host::CallerLineSharesTerminal(), c.sharesTerminal);
    host::ResetCallerLine();
  }
}

// A backend that hands its bytes over in the chunks the test chose.
class ChunkLine : public host::Line {
 public:
  std::deque<std::string> chunks;
  std::string written;
  bool carrier = true;
  bool CanWrite() override { return true; }
  void Write(uint8_t b) override { written.push_back(static_cast<char>(b)); }
  size_t Available() override { return chunks.empty() ? 0 : chunks.front().size(); }
  size_t Read(uint8_t* dest, size_t max) override {
    if (chunks.empty()) return 0;
    std::string& c = chunks.front();
    const size_t n = std::min(max, c.size());
    std::copy(c.begin(), c.begin() + static_cast<long>(n), dest);
    c.erase(0, n);
    if (c.empty()) chunks.pop_front();
    return n;
  }
  void SetModemControl(bool, bool) override {}
  host::ModemStatus Status() override {
    host::ModemStatus s;
    s.dcd = carrier || !chunks.empty();
    s.cts = true;
    return s;
  }
};

std::string ReadAll(host::Line& line) {
  std::string out;
  uint8_t buf[64];
  while (line.Available() > 0) {
    const size_t n = line.Read(buf, sizeof buf);
    out.append(reinterpret_cast<char*>(buf), n);
  }
  return out;
}

TEST(CallerLine, Utf8LineTranslatesBothWays) {
  auto inner = std::make_unique<ChunkLine>();
  ChunkLine* raw = inner.get();
  host::LineConfig config;
  std::string error;
  ASSERT_TRUE(host::ParseLineConfig("fd:3,telnet,utf8", config, error)) << error;
  EXPECT_EQ(config.charset, host::LineCharset::kUtf8);
  auto line = host::FilterLine(std::move(inner), config);
  for (char c : std::string("\xFE Hi \xC4\xCD\r\n")) line->Write(static_cast<uint8_t>(c));
  EXPECT_EQ(raw->written, "\u25A0 Hi \u2500\u2550\r\n");
  // "ü" split over two reads, then "─" split over two more.
  raw->chunks = {"M\xC3", "\xBCller \xE2", "\x94", "\x80!"};
  EXPECT_EQ(ReadAll(*line), "M\x81ller \xC4!");
  // A hang-up after the last bytes: they are still taken before the carrier drops.
  raw->chunks = {"y"};
  raw->carrier = false;
  EXPECT_TRUE(line->Status().dcd);
  EXPECT_EQ(ReadAll(*line), "y");
  EXPECT_FALSE(line->Status().dcd);
}

TEST(CallerLine, PlainLinePassesBytesUnchanged) {
  auto inner = std::make_unique<ChunkLine>();
  ChunkLine* raw = inner.get();
  host::LineConfig config;
  std::string error;
  ASSERT_TRUE(host::ParseLineConfig("stdio", config, error));
  auto line = host::FilterLine(std::move(inner), config);
  line->Write(0xFE);
  EXPECT_EQ(raw->written, "\xFE");
  raw->chunks = {"\xC3\xBC"};
  EXPECT_EQ(ReadAll(*line), "\xC3\xBC");
}

TEST(CallerLine, HangUpSignalDropsTheCarrier) {
  auto inner = std::make_unique<ChunkLine>();
  host::LineConfig config;
  auto line = host::FilterLine(std::move(inner), config);
  host::CatchHangupSignal();
  EXPECT_TRUE(line->Status().dcd);
  ::raise(SIGHUP);  // the process lives on
  EXPECT_FALSE(line->Status().dcd);
  host::ResetHangupSignal();
  ::signal(SIGHUP, SIG_DFL);
  EXPECT_TRUE(line->Status().dcd);
}

}  // namespace

namespace {

// A terminal on standard input or output that nobody claimed for the sysop (no /L, no
// --sysop-console): a drop file that describes a local call has its caller there, as
// with --caller stdio; one that names a port and a rate leaves the call on that port.
TEST(CallerLine, AnUnclaimedTerminalCarriesALocalCallsCaller) {
  const struct {
    const char* what;
    std::string port, rate, comOption;
    int comPort;
    int32_t baudRate;
    bool onTerminal;
  } cases[] = {
      {"COM0: at rate 0", "COM0:", "0", "", 1, 38400, true},
      {"COM0: with a rate", "COM0:", "19200", "", 1, 38400, true},
      {"COM2: at rate 0", "COM2:", "0", "", 2, 38400, true},
      {"COM2: at a rate is a call on COM2", "COM2:", "2400", "", 2, 2400, false},
      {"a port whose line the sysop named stays on it", "COM1:", "0", "tcp:127.0.0.1:2323", 1, 0, false},
  };
  const std::string notice = "the caller is taken to be on this terminal, as with --caller stdio";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Node n;
    host::SetTerminalUnclaimed(true);
    std::string error;
    if (!c.comOption.empty()) {
      ASSERT_TRUE(host::ConfigureComLine(c.comPort, c.comOption, error)) << error;
    }
    n.DoorSys(c.port, c.rate);
    EXPECT_EQ(n.Start(), 0);
    host::SetTerminalUnclaimed(false);
    EXPECT_EQ(n.m.sim.beeps, 0) << n.m.RowText(1);
    EXPECT_EQ(DoorState.ComPort, c.comPort);
    EXPECT_EQ(DoorState.BaudRate, c.baudRate);
    EXPECT_EQ(host::ComLineConfig(c.comPort) == "stdio", c.onTerminal) << host::ComLineConfig(c.comPort);
    bool noticed = false;
    for (const std::string& d : n.m.sim.diagnostics) noticed = noticed || d.find(notice) != std::string::npos;
    EXPECT_EQ(noticed, c.onTerminal);
  }
  // A local logon is the sysop's own: no line at all.
  Node n;
  host::SetTerminalUnclaimed(true);
  n.m.SetParams({"door.cfg", "/L"});
  n.m.sim.TypeKeys("Sysop\r");
  EXPECT_EQ(n.Start(), 0);
  host::SetTerminalUnclaimed(false);
  EXPECT_EQ(host::ComLineConfig(1), "tty:/dev/ttyS0");
}

// DOOR32.SYS comm type 2 with no socket (-1): the line must come from --caller or
// --com1; COM1's own device is not where such a caller is.
TEST(CallerLine, Door32SocketCallWithoutASocket) {
  const std::string message = "\xFE ERROR: Handle -1 in DOOR32.SYS is no socket; use --caller!";
  {
    Node n("DOOR32");
    n.Door32(2, -1, 38400);
    EXPECT_EQ(n.Start(), 0);
    EXPECT_EQ(n.m.sim.beeps, 2);
    EXPECT_EQ(n.m.RowText(1), message);
  }
  {
    Node n("DOOR32");
    host::SetTerminalUnclaimed(true);  // not a local call: the terminal is not taken either
    n.Door32(2, -1, 38400);
    EXPECT_EQ(n.Start(), 0);
    host::SetTerminalUnclaimed(false);
    EXPECT_EQ(n.m.RowText(1), message);
  }
  {
    Node n("DOOR32");
    std::string error;
    ASSERT_TRUE(host::ConfigureComLine(1, "listen:2323,telnet", error));
    n.Door32(2, -1, 38400);
    EXPECT_EQ(n.Start(), 0);
    EXPECT_EQ(n.m.sim.beeps, 0) << n.m.RowText(1);
    EXPECT_EQ(host::ComLineConfig(1), "listen:2323,telnet");
  }
}

// Lines that are the door's own standard streams, under every name, for --caller and
// --comN alike: stdio, fd:0 to fd:2, and a descriptor or device that is that same file.
TEST(CallerLine, LinesOnTheDoorsOwnTerminalUnderEveryName) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slavePath = ::ptsname(master);
  const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  const int savedIn = ::dup(0);
  ASSERT_EQ(::dup2(slave, 0), 0);  // the pty is standard input for the length of the table
  const int other = ::dup(slave);
  const struct {
    std::string config;
    bool shares;
  } cases[] = {
      {"stdio", true},
      {"fd:0", true},
      {"fd:1", true},
      {"fd:2,telnet", true},
      {"fd:" + std::to_string(other), true},
      {"tty:" + slavePath, true},
      {"tty:" + slavePath + ",nocts", true},
      {"tty:/dev/fd/0", true},
      {"tty:/dev/null", false},
      {"fd:" + std::to_string(master), false},
      {"tcp:127.0.0.1:5000", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(host::LineSharesTerminal(c.config), c.shares);
    std::string error;
    ASSERT_TRUE(host::ConfigureComLine(3, c.config, error)) << error;
    EXPECT_EQ(host::AnyComLineOnStdio(), c.shares);
    host::ResetComLineConfigs();
  }
  ::dup2(savedIn, 0);
  ::close(savedIn);
  ::close(other);
  ::close(slave);
  ::close(master);
}

}  // namespace

namespace {

// A real host's diagnostics without a terminal (the simulated host opens no lines).
class QuietHost : public host::Host {
 public:
  int64_t NowMicros() override { return 0; }
  bool KeyAvailable() override { return false; }
  uint8_t TakeKeyByte() override { return 0; }
  void WaitUntil(int64_t) override {}
  void Delay(int64_t) override {}
  void Present(const host::ScreenImage&) override {}
  void Beep() override {}
  bool HasTerminal() override { return false; }
  void Diagnostic(std::string_view line) override { diagnostics.emplace_back(line); }
  host::MultitaskerAnswers Multitasker() override { return {}; }
  bool RunShell(const std::string&) override { return false; }
  std::vector<std::string> diagnostics;
};

std::vector<std::string> gLogged;
void CaptureLog(std::string_view line) { gLogged.emplace_back(line); }

// A port whose line no option gave opens this machine's own device: the sysop is told
// which, on standard error and in the log, before the open (which may wait on a modem).
TEST(CallerLine, APortWithoutItsOptionSaysWhichLineItGot) {
  host::SetDiagnosticLog(&CaptureLog);
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "--com4 given" : "no --com4");
    gLogged.clear();
    std::string error;
    if (given) {
      ASSERT_TRUE(host::ConfigureComLine(4, "tcp:127.0.0.1:1", error));
    }
    QuietHost h;
    (void)host::LineForPort(4, h);
    host::ResetLines();
    host::ResetComLineConfigs();
    const std::string notice = "skrib: COM4 is tty:/dev/ttyS3 (no --com4 given)";
    if (!given) {
      ASSERT_FALSE(h.diagnostics.empty());
      EXPECT_EQ(h.diagnostics.front(), notice);
      EXPECT_EQ(gLogged, std::vector<std::string>{notice});
    } else {
      for (const std::string& d : h.diagnostics) EXPECT_EQ(d.find("no --com4 given"), std::string::npos) << d;
      EXPECT_TRUE(gLogged.empty());
    }
  }
  host::SetDiagnosticLog(nullptr);
}

}  // namespace
