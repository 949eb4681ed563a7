// Each launch recipe of docs/bbs-setup.md, played against the real program: the drop file
// as such a BBS writes it (no port, or a rate of 0), the connection handed over the way
// that BBS does, a short visit; and a hang-up at a prompt, which must end the door at
// once with exit code 0.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "launched_door.h"

namespace {

using bbstest::Caller;
using bbstest::TcpPair;
using bbstest::Door;
using bbstest::DropFixture;
using bbstest::Launch;
using bbstest::Node;

struct Session {
  std::unique_ptr<Door> door;
  std::unique_ptr<Caller> caller;
};

// A pseudo-terminal: the master is the caller's side.
void OpenPty(int& master, std::string& slavePath) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  slavePath = ::ptsname(master);
}


// The BBS's listener waits for the door to connect back; -1 after ten seconds.
int AcceptWithin(int listener) {
  pollfd p{listener, POLLIN, 0};
  if (::poll(&p, 1, 10000) != 1) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

struct Recipe {
  const char* name;
  std::function<void(Node&, Session&)> start;
};

const std::vector<Recipe>& Recipes() {
  static const std::vector<Recipe> recipes = {
      {"pty as standard input and output",
       [](Node& n, Session& s) {
         n.DoorConfig("GAP");
         n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM0:"}, {2, "0"}}));
         int master = -1;
         std::string slavePath;
         OpenPty(master, slavePath);
         const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
         ASSERT_GE(slave, 0);
         s.door = std::make_unique<Door>(Launch{{"--caller", "stdio", "door.cfg"}, n.path(), -1, slave});
         ::close(slave);  // the door holds the only slave: the master's close is its hang-up
         s.caller = std::make_unique<Caller>(master, false);
       }},
      {"inherited socket, telnet already stripped (%H)",
       [](Node& n, Session& s) {
         n.DoorConfig("WWIV");
         n.Write("node1/CHAIN.TXT", DropFixture("CHAIN.TXT", {{20, "0"}, {21, "0"}}));
         int bbsSide = -1, callerSide = -1;
         TcpPair(bbsSide, callerSide);
         s.door = std::make_unique<Door>(
             Launch{{"--caller", "fd:" + std::to_string(bbsSide), "door.cfg"}, n.path(), bbsSide, -1});
         ::close(bbsSide);  // the BBS lets go of the call once the door has it
         s.caller = std::make_unique<Caller>(callerSide, false);
       }},
      {"inherited socket with raw telnet (%H)",
       [](Node& n, Session& s) {
         n.DoorConfig("GAP");
         n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM1:"}, {2, "0"}}));
         int bbsSide = -1, callerSide = -1;
         TcpPair(bbsSide, callerSide);
         s.door = std::make_unique<Door>(
             Launch{{"--caller", "fd:" + std::to_string(bbsSide) + ",telnet", "door.cfg"}, n.path(), bbsSide, -1});
         ::close(bbsSide);
         s.caller = std::make_unique<Caller>(callerSide, true);
       }},
      {"inherited socket named on DOOR32.SYS line 2",
       [](Node& n, Session& s) {
         int bbsSide = -1, callerSide = -1;
         TcpPair(bbsSide, callerSide);
         n.DoorConfig("DOOR32");
         n.Write("node1/DOOR32.SYS", DropFixture("DOOR32.SYS", {{2, std::to_string(bbsSide)}, {3, "0"}}));
         s.door = std::make_unique<Door>(Launch{{"door.cfg"}, n.path(), bbsSide, -1});
         ::close(bbsSide);
         s.caller = std::make_unique<Caller>(callerSide, true);
       }},
      {"connect-back TCP to the BBS's loopback server",
       [](Node& n, Session& s) {
         n.DoorConfig("GAP");
         n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM0:"}, {2, "0"}}));
         const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_in a{};
         a.sin_family = AF_INET;
         a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         ASSERT_EQ(::listen(listener, 1), 0);
         socklen_t len = sizeof a;
         ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
         const std::string port = std::to_string(ntohs(a.sin_port));
         s.door = std::make_unique<Door>(Launch{{"--caller", "tcp:127.0.0.1:" + port, "door.cfg"}, n.path(), -1, -1});
         const int fd = AcceptWithin(listener);
         ::close(listener);
         ASSERT_GE(fd, 0) << s.door->StdErr();
         s.caller = std::make_unique<Caller>(fd, false);
       }},
      {"Unix-domain socket path",
       [](Node& n, Session& s) {
         n.DoorConfig("RBBS");
         n.Write("node1/DORINFO1.DEF", DropFixture("DORINFO1.DEF", {{4, "COM0"}, {5, "0 BAUD,N,8,1"}}));
         const std::string path = n.NodeDir() + "/door.sock";
         const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
         ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         ASSERT_EQ(::listen(listener, 1), 0);
         s.door = std::make_unique<Door>(Launch{{"--caller", "unix:" + path, "door.cfg"}, n.path(), -1, -1});
         const int fd = AcceptWithin(listener);
         ::close(listener);
         ASSERT_GE(fd, 0) << s.door->StdErr();
         s.caller = std::make_unique<Caller>(fd, false);
       }},
      {"pty standing for COM1, as a DOS emulator's serial port",
       [](Node& n, Session& s) {
         n.DoorConfig("GAP");
         n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM1:"}, {2, "0"}}));
         int master = -1;
         std::string slavePath;
         OpenPty(master, slavePath);
         s.door = std::make_unique<Door>(Launch{{"--caller", "tty:" + slavePath, "door.cfg"}, n.path(), -1, -1});
         s.caller = std::make_unique<Caller>(master, false);
       }},
  };
  return recipes;
}

TEST(LaunchRecipes, ShortVisit) {
  for (const Recipe& r : Recipes()) {
    SCOPED_TRACE(r.name);
    Node n;
    const std::string before = n.Read("Skrib.dat");
    Session s;
    r.start(n, s);
    ASSERT_TRUE(s.door && s.caller);
    bool ok = false;
    bbstest::PlayVisit(*s.caller, ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(s.door->WaitForExit(10000)) << s.door->StdErr();
    EXPECT_EQ(s.door->exitCode(), 0) << s.door->StdErr();
    // The board was listed to the caller at 38400: colours and the ruled line came through.
    EXPECT_NE(s.caller->text().find("Sprayhound"), std::string::npos);
    EXPECT_NE(s.caller->text().find("\xC4\xC4\xC4"), std::string::npos);
    EXPECT_NE(s.caller->text().find("\x1B["), std::string::npos);
    EXPECT_EQ(n.Read("Skrib.dat"), before);  // nothing added
  }
}

TEST(LaunchRecipes, HangUpAtAPromptEndsTheDoor) {
  for (const Recipe& r : Recipes()) {
    SCOPED_TRACE(r.name);
    Node n;
    Session s;
    r.start(n, s);
    ASSERT_TRUE(s.door && s.caller);
    bool ok = false;
    double seconds = 99;
    bbstest::PlayHangUp(*s.caller, *s.door, ok, seconds);
    EXPECT_TRUE(ok) << s.door->StdErr();
    EXPECT_EQ(s.door->exitCode(), 0) << s.door->StdErr();
    // It takes a few milliseconds; the bound only leaves room for a slow, instrumented build.
    EXPECT_LT(seconds, 3.0);
    std::printf("  %s: ended %.3f s after the hang-up\n", r.name, seconds);
  }
}

// A BBS that signals the hang-up (SIGHUP) and keeps the socket open: the carrier is lost,
// the door ends through its exit handler with code 0 instead of dying of the signal.
TEST(LaunchRecipes, HangUpSignalIsALostCarrier) {
  Node n;
  n.DoorConfig("GAP");
  n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM0:"}, {2, "0"}}));
  int bbsSide = -1, callerSide = -1;
  TcpPair(bbsSide, callerSide);
  Door door(Launch{{"--caller", "fd:" + std::to_string(bbsSide), "door.cfg"}, n.path(), bbsSide, -1});
  Caller caller(callerSide, false);
  ASSERT_TRUE(caller.WaitFor("\x1B[6n"));
  caller.Send("\x1B[24;80R");
  ASSERT_TRUE(caller.WaitFor("Care to view The Skrib today? (Y/"));
  ASSERT_EQ(::kill(door.pid(), SIGHUP), 0);
  ASSERT_TRUE(caller.WaitFor("Loss of Carrier Detected!  Returning to BBS!", 3000));
  ASSERT_TRUE(door.WaitForExit(3000));
  EXPECT_EQ(door.exitCode(), 0) << door.StdErr();
  ::close(bbsSide);
}

// The caller's connection is reset (RST, as a crashed client or a middlebox sends it).
TEST(LaunchRecipes, AResetConnectionIsALostCarrier) {
  Node n;
  n.DoorConfig("GAP");
  n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM0:"}, {2, "0"}}));
  int bbsSide = -1, callerSide = -1;
  TcpPair(bbsSide, callerSide);
  Door door(Launch{{"--caller", "fd:" + std::to_string(bbsSide), "door.cfg"}, n.path(), bbsSide, -1});
  ::close(bbsSide);
  Caller caller(callerSide, false);
  ASSERT_TRUE(caller.WaitFor("\x1B[6n"));
  caller.Send("\x1B[24;80R");
  ASSERT_TRUE(caller.WaitFor("Care to view The Skrib today? (Y/"));
  const linger reset{1, 0};
  ASSERT_EQ(::setsockopt(callerSide, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  caller.HangUp();  // closing with a zero linger sends RST
  ASSERT_TRUE(door.WaitForExit(3000)) << door.StdErr();
  EXPECT_EQ(door.exitCode(), 0) << door.StdErr();
}

TEST(LaunchRecipes, AWrongCallerLineIsRefusedAtOnce) {
  Node n;
  n.DoorConfig("GAP");
  const struct {
    std::string config, message;
  } cases[] = {
      {"unix:", "skrib: --caller: unix: needs a socket path"},
      {"pipe:3", "skrib: --caller: unknown line 'pipe:3'"},
      {"fd:3,nocts", "skrib: --caller: 'nocts' does not apply to fd: lines"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    Door door(Launch{{"--caller", c.config, "door.cfg"}, n.path(), -1, -1});
    ASSERT_TRUE(door.WaitForExit(5000));
    EXPECT_EQ(door.exitCode(), 2);
    EXPECT_EQ(door.StdErr().rfind(c.message, 0), 0u) << door.StdErr();
  }
}

// A Unix-domain socket that nobody serves: the door says so and ends, it does not wait.
TEST(LaunchRecipes, UnixSocketNobodyServes) {
  Node n;
  n.DoorConfig("GAP");
  n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM0:"}, {2, "0"}}));
  Door door(Launch{{"--caller", "unix:" + n.NodeDir() + "/nobody.sock", "door.cfg"}, n.path(), -1, -1});
  ASSERT_TRUE(door.WaitForExit(10000));
  EXPECT_EQ(door.exitCode(), 0);
  EXPECT_NE(door.StdErr().find("nobody.sock: No such file or directory"), std::string::npos) << door.StdErr();
}

TEST(LaunchRecipes, Utf8CallerOnAPty) {
  Node n;
  n.DoorConfig("GAP");
  n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM0:"}, {2, "0"}}));
  int master = -1;
  std::string slavePath;
  OpenPty(master, slavePath);
  const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  Door door(Launch{{"--caller", "stdio,utf8", "door.cfg"}, n.path(), -1, slave});
  ::close(slave);
  Caller caller(master, false);
  ASSERT_TRUE(caller.WaitFor("\x1B[6n"));
  caller.Send("\x1B[24;80R");
  ASSERT_TRUE(caller.WaitFor("Care to view The Skrib today? (Y/"));
  caller.Send("y");
  ASSERT_TRUE(caller.WaitFor("Do you wish to add to the Skrib? "));
  caller.Send("y");
  ASSERT_TRUE(caller.WaitFor("Only 1 line will be saved."));
  caller.Send("Gr\xC3\xBC\xC3\x9F" "e \xE2\x94\x80 \xE2\x82\xAC\r");  // "Grüße ─ €" typed on a UTF-8 terminal
  ASSERT_TRUE(caller.WaitFor("Do you wish to save this (Y/"));
  caller.Send("y");
  ASSERT_TRUE(caller.WaitFor("The Skrib 5.2"));
  ASSERT_TRUE(door.WaitForExit(10000));
  EXPECT_EQ(door.exitCode(), 0) << door.StdErr();
  // The ruled line as UTF-8 box drawing; no raw code page 437 byte reached the caller.
  EXPECT_NE(caller.text().find("\u2500\u2500\u2500"), std::string::npos);
  EXPECT_EQ(caller.text().find('\xC4'), std::string::npos);
  // The echo came back as UTF-8; the board file keeps code page 437, the euro sign as "?".
  EXPECT_NE(caller.text().find("Gr\u00FC\u00DFe \u2500 ?"), std::string::npos);
  EXPECT_NE(n.Read("Skrib.dat").find("Gr\x81\xE1" "e \xC4 ?\r\n"), std::string::npos);
}

}  // namespace
