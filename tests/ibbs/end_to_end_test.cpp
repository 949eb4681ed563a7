// Two nodes on loopback, each with its own crashmail and binkd: a caller saves on node
// A's board, A exports, tosses and polls B, B tosses and imports, and B's board shows
// the entry; B's import followed by B's export sends nothing back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/board_files.h"
#include "launched_door.h"
#include "ftn_fixtures.h"

namespace {

using namespace ibbstest;
using bbstest::Caller;
using bbstest::PlaySave;
using bbstest::TcpPair;
using bbstest::Door;
using bbstest::DropFixture;
using bbstest::Launch;
using bbstest::Node;

const std::string kSysop = std::string(SKRIB_BINARY_DIR) + "/skrib-sysop";
const std::string kBinkd = "/usr/sbin/binkd";

// A daemon the test started, in its own process group; stopped by that id at the end.
class Daemon {
 public:
  explicit Daemon(const std::vector<std::string>& argv, const std::string& logPath) {
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (std::string& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::execv(cargv[0], cargv.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
  }
  ~Daemon() { Stop(); }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= end) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-pid_, SIGKILL);  // any session child left in the group
    pid_ = -1;
  }
  bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

template <typename F>
bool Within(double seconds, F fact) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!fact()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}


// binkd's set-up for one node: its outbound is crashmail's, files come into crashmail's
// inbound; `listenPort` 0 for a node that only calls.
std::string BinkdConfig(const CrashmailNode& n, const std::string& name, const std::string& peerLine, int listenPort) {
  std::filesystem::create_directories(n.root + "/tin");
  std::string c;
  c += "domain fsxnet " + n.root + "/out 21\n";
  c += "address " + n.address + "@fsxnet\n";
  c += "sysname \"" + name + "\"\nsysop \"Sysop\"\nlocation \"Loopback\"\nnodeinfo 115200,TCP,BINKP\n";
  c += "log " + n.root + "/binkd.log\nloglevel 4\n";
  c += "pid-file " + n.root + "/binkd.pid\n";
  c += "inbound " + n.root + "/in\ninbound-nonsecure " + n.root + "/in.unsecure\ntemp-inbound " + n.root + "/tin\n";
  std::filesystem::create_directories(n.root + "/in.unsecure");
  if (listenPort) c += "listen 127.0.0.1:" + std::to_string(listenPort) + "\n";
  c += peerLine + "\n";
  const std::string path = n.root + "/binkd.cfg";
  WriteFile(path, c);
  return path;
}

std::string IbbsConfig(const CrashmailNode& n, const std::string& uplink, const std::string& name) {
  return "Address=" + n.address + "\r\nUplink=" + uplink + "\r\nPacketPassword=" + n.password + "\r\nPacketDir=" +
         n.root + "/pkt\r\nImport=" + n.ImportSetting() + "\r\nSystemName=" + name + "\r\n";
}

TEST(EndToEnd, AnEntrySavedOnNodeAReachesNodeBsBoard) {
  ASSERT_TRUE(HaveProgram("crashmail") && HaveProgram("binkd")) << "scripts/install-deps.sh installs crashmail and binkd";
  Node a, b;
  CrashmailNode ftnA{a.path() + "/ftn", "21:1/100", "21:1/200", "pwab", false};
  CrashmailNode ftnB{b.path() + "/ftn", "21:1/200", "21:1/100", "pwab", true};  // B keeps the echo in JAM
  ftnA.Write();
  ftnB.Write();
  a.Write("skribibs.cfg", IbbsConfig(ftnA, "21:1/200", "Node A"));
  b.Write("skribibs.cfg", IbbsConfig(ftnB, "21:1/100", "Node B"));
  std::string out;
  ASSERT_EQ(RunProgram({kSysop, "ibbs", "check", a.path()}, a.path(), out), 0) << out;
  ASSERT_EQ(RunProgram({kSysop, "ibbs", "check", b.path()}, b.path(), out), 0) << out;

  // A caller on node A writes on the wall.
  a.DoorConfig("GAP");
  a.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM0:"}, {2, "0"}}));
  int bbsSide = -1, callerSide = -1;
  TcpPair(bbsSide, callerSide);
  {
    Door door(Launch{{"--caller", "fd:" + std::to_string(bbsSide), "door.cfg"}, a.path(), bbsSide, -1});
    ::close(bbsSide);
    Caller caller(callerSide, false);
    bool ok = false;
    PlaySave(caller, "Hello from node A", ok);
    ASSERT_TRUE(ok) << caller.text();
    ASSERT_TRUE(door.WaitForExit(15000));
    EXPECT_EQ(door.exitCode(), 0) << door.StdErr();
  }
  ASSERT_NE(a.Read("skrib.out").find("\tHello from node A\tJOHN Q SMITH\r\n"), std::string::npos) << a.Read("skrib.out");

  // A: export into the tosser's directory, toss (which routes the post to B), poll B.
  ASSERT_EQ(RunProgram({kSysop, "ibbs", "export", a.path()}, a.path(), out), 0) << out;
  EXPECT_NE(out.find("exported 1 entry to " + ftnA.root + "/pkt/"), std::string::npos) << out;
  EXPECT_EQ(a.Read("skrib.out"), "");
  ASSERT_EQ(RunProgram({"crashmail", "SETTINGS", ftnA.Prefs(), "TOSSDIR", ftnA.root + "/pkt", "NOSECURITY"}, a.path(), out), 0)
      << out;
  ASSERT_FALSE(OnlyFile(ftnA.root + "/out", ".flo").empty()) << out << ReadFile(ftnA.root + "/crashmail.log");

  const int port = bbstest::FreeLoopbackPort();
  ASSERT_NE(port, 24554);
  const std::string cfgA = BinkdConfig(ftnA, "Node A", "node 21:1/200@fsxnet 127.0.0.1:" + std::to_string(port) + " pwab", 0);
  const std::string cfgB = BinkdConfig(ftnB, "Node B", "node 21:1/100@fsxnet - pwab", port);
  Daemon binkdB({kBinkd, "-s", cfgB}, ftnB.root + "/binkd.out");
  ASSERT_TRUE(Within(20, [&] { return Accepts(port) || !binkdB.Running(); })) << ReadFile(ftnB.root + "/binkd.out");
  ASSERT_TRUE(binkdB.Running()) << ReadFile(ftnB.root + "/binkd.out");
  ASSERT_EQ(RunProgram({kBinkd, "-p", "-P", "21:1/200@fsxnet", cfgA}, a.path(), out, 60), 0)
      << out << ReadFile(ftnA.root + "/binkd.log");
  ASSERT_TRUE(Within(20, [&] { return !OnlyFile(ftnB.root + "/in", ".pkt").empty(); }))
      << ReadFile(ftnA.root + "/binkd.log") << ReadFile(ftnB.root + "/binkd.log");
  binkdB.Stop();

  // B: toss with its link's password checked, then import.
  ASSERT_EQ(RunProgram({"crashmail", "SETTINGS", ftnB.Prefs(), "TOSS"}, b.path(), out), 0) << out;
  ASSERT_EQ(RunProgram({kSysop, "ibbs", "import", b.path()}, b.path(), out), 0) << out;
  EXPECT_EQ(out, "imported 1 entry\n") << ReadFile(ftnB.root + "/crashmail.log");
  std::vector<SkribEntry> board;
  ASSERT_EQ(ReadBoard(board, nullptr, b.path()), 0);
  ASSERT_FALSE(board.empty());
  EXPECT_EQ(board.back().Text.str(), "Hello from node A");
  EXPECT_EQ(board.back().Name.str(), "JOHN Q SMITH @ Node A");
  EXPECT_LE(board.size(), 7u);

  // Nothing loops: B's import fed no outbox, so B's export sends nothing.
  ASSERT_EQ(RunProgram({kSysop, "ibbs", "export", b.path()}, b.path(), out), 0) << out;
  EXPECT_EQ(out, "nothing to export\n");
  EXPECT_EQ(OnlyFile(ftnB.root + "/pkt", ".pkt"), "");
  EXPECT_FALSE(std::filesystem::exists(b.path() + "/skrib.out"));
  // And A's own post, echoed into A's area by its tosser, is not taken as news.
  ASSERT_EQ(RunProgram({kSysop, "ibbs", "import", a.path()}, a.path(), out), 0) << out;
  EXPECT_EQ(out, "imported 0 entries (skipped: 1 of ours)\n");
}

// The door's outbox cannot be written (skrib.out is a directory): the call still ends
// as it always does, the entry is on the board, and the event log says why it was not queued.
TEST(EndToEnd, AnOutboxThatCannotBeWrittenDoesNotSpoilTheCall) {
  Node a;
  std::filesystem::create_directories(a.path() + "/pkt");
  a.Write("skribibs.cfg", "Address=21:1/100\r\n");
  std::filesystem::create_directories(a.path() + "/skrib.out");
  a.DoorConfig("GAP");
  a.Write("node1/DOOR.SYS", DropFixture("DOOR.SYS", {{1, "COM0:"}, {2, "0"}}));
  int bbsSide = -1, callerSide = -1;
  TcpPair(bbsSide, callerSide);
  Door door(Launch{{"--log", a.path() + "/skrib.log", "--caller", "fd:" + std::to_string(bbsSide), "door.cfg"},
                   a.path(), bbsSide, -1});
  ::close(bbsSide);
  Caller caller(callerSide, false);
  bool ok = false;
  PlaySave(caller, "still saved", ok);
  ASSERT_TRUE(ok) << caller.text();
  EXPECT_NE(caller.text().find("Your mark is on the wall."), std::string::npos) << caller.text();
  ASSERT_TRUE(door.WaitForExit(15000));
  EXPECT_EQ(door.exitCode(), 0) << door.StdErr();
  EXPECT_NE(a.Read("Skrib.dat").find("still saved\r\nJOHN Q SMITH\r\n"), std::string::npos);
  const std::string log = a.Read("skrib.log");
  EXPECT_NE(log.find("ibbs outbox: cannot read skrib.out"), std::string::npos) << log;
  EXPECT_NE(log.find("end "), std::string::npos) << log;
  EXPECT_EQ(caller.text().find("ibbs"), std::string::npos);  // the caller never hears of it
}

}  // namespace
