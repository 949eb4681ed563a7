// Whose the terminal is that the door was started on, played against the real program on
// a pty: the caller's whenever the sysop has not said otherwise (no status bar, no sysop
// key, no shell, no message of the door's reaches it), the sysop's with --sysop-console.
// And a hang-up signal, which is a lost carrier whatever the terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "launched_door.h"
#include "processes.h"

namespace {

using bbstest::Caller;
using bbstest::TcpPair;
using bbstest::Door;
using bbstest::DropFixture;
using bbstest::Launch;
using bbstest::Node;

// A pty as a BBS opens one for a caller: raw, 80x25. `master` is the caller's side.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master, 0);
    ::grantpt(master);
    ::unlockpt(master);
    path = ::ptsname(master);
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(slave, 0);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ::ioctl(slave, TIOCSWINSZ, &size);
  }
  ~Pty() { CloseSlave(); }
  void CloseSlave() {
    if (slave >= 0) ::close(slave);
    slave = -1;
  }
  // Whatever the door left on the caller's side (it has ended: this does not wait for more).
  std::string Leftover() const {
    std::string out;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) return out;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  int master = -1;
  int slave = -1;
  std::string path;
};

using skribtest::Eventually;

// A "shell" that leaves a mark: COMSPEC for every door here.
std::string MarkingShell(const Node& n) {
  const std::string script = n.path() + "/shell.sh";
  n.Write("shell.sh", "#!/bin/sh\necho ran > " + n.path() + "/shell-ran\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

bool ShellRan(const Node& n) { return std::filesystem::exists(n.path() + "/shell-ran"); }


// Launches in which the caller is on the door's own pty and nobody said the terminal was
// the sysop's: what the caller types there is text, whatever it looks like.
TEST(TerminalOwner, TheCallersKeysOnTheDoorsOwnPtyAreText) {
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> drop;  // DOOR.SYS lines
    std::function<std::vector<std::string>(const Pty&)> options;
    bool noticed;  // the door says it took the terminal as the caller's
  } cases[] = {
      {"a local-call drop file, no options", {{1, "COM0:"}, {2, "0"}}, [](const Pty&) { return std::vector<std::string>{}; },
       true},
      {"a rate of 0 on COM1, no options", {{1, "COM1:"}, {2, "0"}}, [](const Pty&) { return std::vector<std::string>{}; },
       true},
      {"--com1 fd:0", {{1, "COM1:"}, {2, "38400"}}, [](const Pty&) { return std::vector<std::string>{"--com1", "fd:0"}; },
       false},
      {"--com1 tty: the door's own pty", {{1, "COM1:"}, {2, "38400"}},
       [](const Pty& p) { return std::vector<std::string>{"--com1", "tty:" + p.path}; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Node n;
    n.DoorConfig("GAP");
    n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", c.drop));
    Pty pty;
    std::vector<std::string> args = c.options(pty);
    args.insert(args.end(), {"--log", n.path() + "/door.log", "door.cfg"});
    Door door(Launch{args, n.path(), -1, pty.slave, false, {{"COMSPEC", MarkingShell(n)}, {"TERM", "xterm"}}});
    pty.CloseSlave();
    Caller caller(pty.master, false);
    ASSERT_TRUE(caller.WaitFor("\x1B[6n")) << door.StdErr();
    caller.Send("\x1B[24;80R");
    ASSERT_TRUE(caller.WaitFor("Care to view The Skrib today? (Y/"));
    caller.Send("y");
    ASSERT_TRUE(caller.WaitFor("Do you wish to add to the Skrib? "));
    caller.Send("y");
    ASSERT_TRUE(caller.WaitFor("Only 1 line will be saved."));
    // Alt+D and F9 as an xterm sends them, inside the caller's line.
    caller.Send("A\x1B" "d\x1B[20~B\r");
    ASSERT_TRUE(caller.WaitFor("Do you wish to save this (Y/"));
    caller.Send("y");
    ASSERT_TRUE(caller.WaitFor("The Skrib 5.2"));
    ASSERT_TRUE(door.WaitForExit(10000));
    EXPECT_EQ(door.exitCode(), 0) << door.StdErr();
    EXPECT_FALSE(ShellRan(n)) << "the caller got a shell";
    EXPECT_EQ(caller.text().find("Time Left"), std::string::npos) << "the caller saw the status bar";
    EXPECT_EQ(caller.text().find("dropped to DOS"), std::string::npos);
    // The bytes reached the board as the caller's text (the ESCs left out, as every control byte).
    EXPECT_NE(n.Read("Skrib.dat").find("d[20~B\r\n"), std::string::npos) << n.Read("Skrib.dat");
    const std::string notice = "the caller is taken to be on this terminal, as with --caller stdio";
    EXPECT_EQ(door.StdErr().find(notice) != std::string::npos, c.noticed) << door.StdErr();
    EXPECT_EQ(n.Read("door.log").find(notice) != std::string::npos, c.noticed) << n.Read("door.log");
  }
}

// The drop file names COM1 and its line is elsewhere, while the door's terminal is a pty
// someone types on (the caller, under a misconfigured BBS): that terminal is nobody's. It
// gets no screen, and its keys are no sysop's: the call on COM1 runs to its end.
TEST(TerminalOwner, ATerminalBesideACallOnAPortIsNobodys) {
  Node n;
  n.DoorConfig("GAP");
  n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM1:"}, {2, "38400"}}));
  Pty pty;
  const int port = bbstest::FreeLoopbackPort();
  Door door(Launch{{"--com1", "listen:127.0.0.1:" + std::to_string(port), "door.cfg"}, n.path(), -1, pty.slave, false,
                   {{"COMSPEC", MarkingShell(n)}, {"TERM", "xterm"}}});
  pty.CloseSlave();
  // Alt+D and F9 on the terminal, waiting there for the door to read them (it never must).
  const std::string keys = "" "d[20~";
  ASSERT_EQ(::write(pty.master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  int fd = -1;
  ASSERT_TRUE(Eventually([&] {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    ::close(fd);
    return false;
  })) << door.StdErr();
  Caller caller(fd, false);
  bool ok = false;
  bbstest::PlayVisit(caller, ok);
  EXPECT_TRUE(ok);
  ASSERT_TRUE(door.WaitForExit(10000));
  EXPECT_EQ(door.exitCode(), 0) << door.StdErr();
  EXPECT_FALSE(ShellRan(n));
  const std::string seen = pty.Leftover();
  EXPECT_EQ(seen.find("Left"), std::string::npos) << "the terminal got the local screen: " << seen;
  EXPECT_EQ(seen.find("Skrib"), std::string::npos) << seen;
}

// With --sysop-console the terminal is the sysop's, as on the PC: the status bar is drawn
// there, Alt+D runs the shell and F9 ends the door.
TEST(TerminalOwner, SysopConsoleKeepsTheLocalScreenTheKeysAndTheShell) {
  Node n;
  n.DoorConfig("GAP");
  n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM0:"}, {2, "0"}}));
  Pty pty;
  Door door(Launch{{"--sysop-console", "--log", n.path() + "/door.log", "door.cfg"}, n.path(), -1, pty.slave, false,
                   {{"COMSPEC", MarkingShell(n)}, {"TERM", "xterm"}}});
  pty.CloseSlave();
  Caller sysop(pty.master, false);
  ASSERT_TRUE(sysop.WaitFor("Left")) << door.StdErr();
  sysop.Send("\x1B" "d");
  ASSERT_TRUE(Eventually([&] { return ShellRan(n); })) << "Alt+D ran no shell; " << door.StdErr();
  sysop.Send("\x1B[20~");
  ASSERT_TRUE(door.WaitForExit(10000)) << "F9 did not end the door";
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_NE(n.Read("door.log").find("end sysop quit (F9)"), std::string::npos) << n.Read("door.log");
}

// A hang-up signal ends the call through the exit handler, whoever's the terminal: before,
// a door with a terminal died of it with no end line in the log.
TEST(TerminalOwner, AHangUpSignalIsALostCarrierWhateverTheTerminal) {
  const struct {
    const char* name;
    bool sysopConsole;  // the caller on a socket, the sysop's screen on the pty
  } cases[] = {{"the caller on the pty", false}, {"--sysop-console, the caller on a socket", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Node n;
    n.DoorConfig("GAP");
    n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM0:"}, {2, "0"}}));
    Pty pty;
    int bbsSide = -1, callerSide = -1;
    std::vector<std::string> args{"--log", n.path() + "/door.log"};
    if (c.sysopConsole) {
      TcpPair(bbsSide, callerSide);
      args.insert(args.end(), {"--sysop-console", "--caller", "fd:" + std::to_string(bbsSide)});
    }
    args.push_back("door.cfg");
    Door door(Launch{args, n.path(), bbsSide, pty.slave, false, {{"TERM", "xterm"}}});
    pty.CloseSlave();
    if (bbsSide >= 0) ::close(bbsSide);
    // The pty is the caller's, or the sysop's screen beside a caller on the socket.
    std::unique_ptr<Caller> local;
    if (c.sysopConsole) local = std::make_unique<Caller>(pty.master, false);
    Caller caller(c.sysopConsole ? callerSide : pty.master, false);
    if (c.sysopConsole) {
      ASSERT_TRUE(local->WaitFor("Left")) << "the sysop's screen is not on the pty";
    }
    ASSERT_TRUE(caller.WaitFor("\x1B[6n")) << door.StdErr();
    caller.Send("\x1B[24;80R");
    ASSERT_TRUE(caller.WaitFor("Care to view The Skrib today? (Y/"));
    ASSERT_EQ(::kill(door.pid(), SIGHUP), 0);
    ASSERT_TRUE(caller.WaitFor("Loss of Carrier Detected!  Returning to BBS!", 5000));
    ASSERT_TRUE(door.WaitForExit(5000));
    EXPECT_EQ(door.exitCode(), 0) << "died of the signal, or ended badly; " << door.StdErr();
    EXPECT_NE(n.Read("door.log").find("end carrier lost (hang-up signal), exit code 0"), std::string::npos)
        << n.Read("door.log");
  }
}

// The sysop's own terminal hangs up during a local logon: at the name prompt (a wait with
// no deadline) and at the view prompt, the session ends through the exit handler, exit 0,
// and the log says why.
TEST(TerminalOwner, AHangUpSignalEndsALocalLogonInOrder) {
  for (const bool atTheName : {true, false}) {
    SCOPED_TRACE(atTheName ? "at the name prompt" : "at the view prompt");
    Node n;
    n.DoorConfig("GAP");
    Pty pty;
    Door door(Launch{{"--log", n.path() + "/door.log", "door.cfg", "/L"}, n.path(), -1, pty.slave, false,
                     {{"TERM", "xterm"}}});
    pty.CloseSlave();
    Caller sysop(pty.master, false);
    ASSERT_TRUE(sysop.WaitFor("name")) << door.StdErr();
    if (!atTheName) {
      sysop.Send("Pat Tester\r");
      ASSERT_TRUE(sysop.WaitFor("Care to view")) << door.StdErr();
    }
    ASSERT_EQ(::kill(door.pid(), SIGHUP), 0);
    ASSERT_TRUE(door.WaitForExit(5000)) << "the door waits on after its terminal hung up";
    EXPECT_EQ(door.exitCode(), 0) << "died of the signal, or ended badly; " << door.StdErr();
    EXPECT_NE(n.Read("door.log").find("hang-up signal: the terminal is gone, exit code 0"), std::string::npos)
        << n.Read("door.log");
  }
}

// Standard error on the caller's pty, as a pty-native BBS starts a door: the door's
// messages (server paths among them) go to the log, or nowhere, never to the caller.
TEST(TerminalOwner, DiagnosticsNeverReachTheCaller) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool logged;
    int exitCode;
    const char* message;  // what the log gets (when there is one)
  } cases[] = {
      {"no drop file, no options, a log", {}, true, 0, "DOOR.SYS not found!"},
      {"no drop file, --caller stdio, no log", {"--caller", "stdio"}, false, 0, ""},
      {"no drop file, --caller stdio, a log", {"--caller", "stdio"}, true, 0, "DOOR.SYS not found!"},
      {"a wrong --com2 beside --caller stdio", {"--caller", "stdio", "--com2", "pipe:9"}, true, 2,
       "skrib: --com2: unknown line 'pipe:9'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Node n;
    n.DoorConfig("GAP");  // and no DOOR.SYS in the node directory
    Pty pty;
    std::vector<std::string> args = c.options;
    if (c.logged) args.insert(args.end(), {"--log", n.path() + "/door.log"});
    args.push_back("door.cfg");
    Door door(Launch{args, n.path(), -1, pty.slave, true, {{"TERM", "xterm"}}});
    pty.CloseSlave();
    ASSERT_TRUE(door.WaitForExit(10000));
    EXPECT_EQ(door.exitCode(), c.exitCode);
    const std::string seen = pty.Leftover();
    EXPECT_EQ(seen.find("skrib"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("ERROR"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("node1"), std::string::npos) << seen;
    if (c.logged) {
      EXPECT_NE(n.Read("door.log").find(c.message), std::string::npos) << n.Read("door.log");
    }
  }
}

// DOOR32.SYS says the call is on a socket but gives none (-1, as a package that hands the
// call over by connect-back writes it): a start-up error that names --caller, at once,
// instead of a wait on this machine's own COM1.
TEST(TerminalOwner, Door32WithoutASocketNamesTheCallerOption) {
  Node n;
  n.DoorConfig("DOOR32");
  n.Write("node1/DOOR32.SYS", DropFixture("DOOR32.SYS", {{1, "2"}, {2, "-1"}}));
  Door door(Launch{{"door.cfg"}, n.path(), -1, -1});
  ASSERT_TRUE(door.WaitForExit(10000));
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_NE(door.StdErr().find("\u25A0 ERROR: Handle -1 in DOOR32.SYS is no socket; use --caller!"),
            std::string::npos)
      << door.StdErr();
  EXPECT_EQ(door.StdErr().find("/dev/ttyS0"), std::string::npos) << door.StdErr();
}

}  // namespace
