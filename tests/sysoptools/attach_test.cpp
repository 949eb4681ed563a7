// skrib-sysop attach on a pseudo-terminal against a real door process offering its screen:
// the sysop logs the call on, detaches with the door still running, attaches again and
// saves an entry; the door ends normally and its socket goes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "sim_machine.h"
#include "processes.h"

namespace {

using Clock = std::chrono::steady_clock;
using skribtest::ScratchDir;

const std::string kBin = SKRIB_BINARY_DIR;

using skribtest::Eventually;

// The door with a local logon, headless, offering its screen on `socket`.
void StartDoor(skribtest::ChildDoor& door, const std::string& socket, const std::string& log) {
  skribtest::DoorStart start{"", {kBin + "/skrib", "--headless", "--spy", socket, "--log", log, "door.cfg", "/L"}};
  start.stderrFd = 2;  // the door's own complaints in the test's output
  door.Start(start);
}

// The attach tool on the slave side of a pty; the test is the sysop's terminal.
class Attached {
 public:
  // `uid`: the user the tool runs as (-1: the test's own).
  explicit Attached(const std::string& socket, int uid = -1) {
    skribtest::DoorStart start{"", {kBin + "/skrib-sysop", "attach", socket}};
    start.env = {{"TERM", "xterm-256color"}};
    start.ptyCols = 80;
    start.ptyRows = 25;
    if (uid >= 0)
      start.inChild = [uid] {
        if (::setgid(static_cast<gid_t>(uid)) != 0 || ::setuid(static_cast<uid_t>(uid)) != 0) _exit(126);
      };
    pid_ = skribtest::StartChild(start, &master_);
  }
  ~Attached() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  void Type(const std::string& keys) const { (void)!::write(master_, keys.data(), keys.size()); }
  // Takes in what the tool drew; true once `text` has appeared.
  bool Shows(const std::string& text, int seconds = 10) {
    return Eventually([&] {
      Drain();
      return output_.find(text) != std::string::npos;
    }, seconds);
  }
  // The tool's exit code once it has ended by itself, or -1.
  int Ended(int seconds = 10) {
    int status = 0;
    const bool ended = Eventually([&] {
      Drain();
      return ::waitpid(pid_, &status, WNOHANG) == pid_;
    }, seconds);
    if (!ended) return -1;
    ended_ = true;
    Drain();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string& output() const { return output_; }

 private:
  void Drain() {
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return;
      char buf[8192];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return;
      output_.append(buf, static_cast<size_t>(n));
    }
  }
  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string output_;
};

TEST(Attach, TheSysopJoinsLeavesAndJoinsAgainWhileTheDoorRuns) {
  ScratchDir dir;
  std::filesystem::copy(std::string(SKRIB_SOURCE_DIR) + "/examples/board", dir.path(),
                        std::filesystem::copy_options::recursive);
  const std::string socket = dir.path() + "/door.sock", log = dir.path() + "/door.log";
  skribtest::ChildDoor door;
  StartDoor(door, socket, log);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(socket); })) << "the door offered no socket";
  {
    Attached sysop(socket);
    ASSERT_TRUE(sysop.Shows("name", 10)) << sysop.output();  // the local logon's prompt
    sysop.Type("Pat Tester\r");
    ASSERT_TRUE(sysop.Shows("Care to view")) << sysop.output();
    EXPECT_TRUE(sysop.Shows("Time Left")) << "no status bar";
    // Alt+D: this door has no terminal, so no shell; the watcher is told so in one line.
    sysop.Type("\x1b" "d");
    EXPECT_TRUE(sysop.Shows("No shell can run here")) << sysop.output();
    sysop.Type("y");
    ASSERT_TRUE(sysop.Shows("Do you wish to add"));
    sysop.Type("\x1d");  // Ctrl-]
    EXPECT_EQ(sysop.Ended(), 0);
    EXPECT_NE(sysop.output().find("detached; the call goes on"), std::string::npos) << sysop.output();
  }
  {
    // A door the detach had ended would show a second watcher nothing.
    Attached sysop(socket);
    ASSERT_TRUE(sysop.Shows("Do you wish to add")) << "the second watcher does not see the current screen";
    ASSERT_TRUE(door.Running()) << "the detach ended the door";
    sysop.Type("y");
    ASSERT_TRUE(sysop.Shows("grabs some spray paint"));
    sysop.Type("joined from another terminal\r");
    ASSERT_TRUE(sysop.Shows("Do you wish to save"));
    sysop.Type("y");
    EXPECT_EQ(sysop.Ended(15), 0);
    EXPECT_NE(sysop.output().find("the door has ended"), std::string::npos);
  }
  EXPECT_EQ(door.Wait(10), 0);
  EXPECT_FALSE(std::filesystem::exists(socket)) << "the socket outlived the door";
  EXPECT_NE(dir.Read("Skrib.dat").find("joined from another terminal\r\nPat Tester\r\n"), std::string::npos);
}

TEST(Attach, ClearErrorsBeforeTheTerminalIsTakenOver) {
  ScratchDir dir;
  dir.Write("plain", "x");
  struct Case {
    std::string path;
    std::string says;
  } cases[] = {
      {dir.path() + "/nothing-here", "no door is offering its screen"},
      {dir.path() + "/plain", "no door is offering its screen"},
  };
  for (const Case& c : cases) {
    Attached sysop(c.path);
    EXPECT_EQ(sysop.Ended(), 1);
    EXPECT_NE(sysop.output().find(c.says), std::string::npos) << sysop.output();
  }
}

// A socket served by another user (planted in a directory that user may write, say): the
// tool must not hand it the sysop's keys. It asks the socket's peer credentials first and
// refuses with one line and exit 2, before it reads or sends anything. root may attach to
// any user's door. The server runs as nobody; the sysop as daemon (uid 1), then as root.
TEST(Attach, ASocketServedByAnotherUserGetsNoKey) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve a socket as another user";
  ScratchDir dir;
  const std::string home = dir.path() + "/nobody";
  ASSERT_EQ(::mkdir(home.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const std::string socket = home + "/door.sock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t server = ::fork();
  if (server == 0) {
    ::close(ready[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(90);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(socket.c_str(), 0666) != 0 ||
        ::listen(fd, 2) != 0)
      _exit(91);
    (void)!::write(ready[1], "r", 1);
    // Two sysops in turn: it answers as a door would, so that only the owner check can stop
    // them. Exit 1 when the first (not root) sent a key, 2 when root's sent none.
    const std::string hello = std::string("H") + "SKRIBSPY1";
    for (int sysop = 0; sysop < 2; ++sysop) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) _exit(92);
      const int peer = ::accept(fd, nullptr, nullptr);
      (void)!::send(peer, hello.data(), hello.size(), MSG_NOSIGNAL);
      pollfd q{peer, POLLIN, 0};
      char b = 0;
      const bool key = ::poll(&q, 1, sysop == 0 ? 3000 : 10000) == 1 && ::read(peer, &b, 1) == 1 && b == 'y';
      if (sysop == 0 && key) _exit(1);
      if (sysop == 1 && !key) _exit(2);
      ::close(peer);
    }
    _exit(0);
  }
  ::close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the other user's socket never came";
  ::close(ready[0]);
  {
    Attached sysop(socket, 1);
    sysop.Type("y");
    EXPECT_EQ(sysop.Ended(), 2);
    EXPECT_NE(sysop.output().find("is served by user 65534, not by you or root; not attached"), std::string::npos)
        << sysop.output();
  }
  {
    Attached root(socket);
    root.Type("y");
    root.Type("\x1d");  // Ctrl-]
    EXPECT_EQ(root.Ended(), 0) << root.output();
    EXPECT_EQ(root.output().find("not attached"), std::string::npos) << root.output();
  }
  int status = 0;
  ::waitpid(server, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the sysop's key reached another user's socket; 2: root's did not";
}

}  // namespace
