// The worked recipes of docs/bbs-setup.md that name the drop file with --drop and no
// DoorConfig file, as a package whose placeholder gives the drop file's path starts the
// door: standard input and output, a connect-back to the package's loopback server with
// DOOR32.SYS holding no handle, a node's DORINFOn.DEF. Each plays the short visit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "launched_door.h"

namespace {

using bbstest::Caller;
using bbstest::Door;
using bbstest::DropFixture;
using bbstest::Launch;
using bbstest::Node;

// A pty whose slave is the door's standard input and output; the master is the caller.
std::unique_ptr<Door> DoorOnPty(const Node& n, std::vector<std::string> args, int& master) {
  master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return nullptr;
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) return nullptr;
  auto door = std::make_unique<Door>(Launch{std::move(args), n.path(), -1, slave});
  ::close(slave);  // the door holds the only slave: the master's close is its hang-up
  return door;
}

struct Played {
  std::unique_ptr<Door> door;
  std::unique_ptr<Caller> caller;
};

void ExpectShortVisit(Played& p, const Node& n) {
  ASSERT_TRUE(p.door && p.caller);
  const std::string before = n.Read("Skrib.dat");
  bool ok = false;
  bbstest::PlayVisit(*p.caller, ok);
  EXPECT_TRUE(ok) << p.door->StdErr();
  ASSERT_TRUE(p.door->WaitForExit(10000)) << p.door->StdErr();
  EXPECT_EQ(p.door->exitCode(), 0) << p.door->StdErr();
  EXPECT_NE(p.caller->text().find("Sprayhound"), std::string::npos);
  EXPECT_EQ(n.Read("Skrib.dat"), before);
}

TEST(DropRecipes, StdioWithDoorSys) {
  Node n;
  n.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM0:"}, {2, "0"}}));
  Played p;
  int master = -1;
  p.door = DoorOnPty(n, {"--caller", "stdio", "--drop", n.NodeDir() + "/DOOR.SYS"}, master);
  ASSERT_GE(master, 0);
  p.caller = std::make_unique<Caller>(master, false);
  ExpectShortVisit(p, n);
}

// DORINFO3.DEF for node 3, beside another node's DORINFO1.DEF: the node's own is read.
TEST(DropRecipes, StdioWithANodesDorInfo) {
  Node n;
  n.Write("node1/DORINFO1.DEF", "not this one\r\n");
  n.Write("node1/DORINFO3.DEF", DropFixture("DORINFO1.DEF", {{4, "COM0"}, {5, "0 BAUD,N,8,1"}}));
  Played p;
  int master = -1;
  p.door = DoorOnPty(n, {"--caller", "stdio", "--drop", n.NodeDir() + "/DORINFO3.DEF"}, master);
  ASSERT_GE(master, 0);
  p.caller = std::make_unique<Caller>(master, false);
  ExpectShortVisit(p, n);
}

// io: socket: the package listens on a loopback port for this call and writes DOOR32.SYS
// of comm type 2 with handle -1; the door connects back.
TEST(DropRecipes, ConnectBackWithDoor32SysOfNoHandle) {
  Node n;
  n.Write("node1/DOOR32.SYS", DropFixture("DOOR32.SYS", {{2, "-1"}, {3, "0"}}));
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));
  Played p;
  p.door = std::make_unique<Door>(
      Launch{{"--caller", "tcp:127.0.0.1:" + port, "--drop", n.NodeDir() + "/door32.sys"}, n.path(), -1, -1});
  pollfd w{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&w, 1, 10000), 1) << p.door->StdErr();
  const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  ASSERT_GE(fd, 0);
  p.caller = std::make_unique<Caller>(fd, false);
  ExpectShortVisit(p, n);
}

}  // namespace
