// A caller that stops reading in the middle of a long board: once the socket's buffers
// and the line's are full, the door's sends wait on CTS. After the line's stall period
// (two seconds here) the line gives the caller up as hung up: the door's sends complete,
// its next prompt finds no carrier, and it ends with exit code 0 instead of spending the
// send budget on every byte. The door program itself runs as a BBS would start it, on a
// socket handed down as a descriptor (fd:) or as standard input and output (stdio).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "processes.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;

const char kDoorSys[] =
    "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nAnn Example\r\nTown\r\n555\r\n555\r\n\r\n10\r\n1\r\n"
    "01/01/90\r\n3600\r\n30\r\nGR\r\n";

constexpr int kEntries = 600;  // some 90 KB on the wire: ten times what the sockets hold

std::string EntryText(int i) { return "entry " + std::to_string(i) + " " + std::string(60, '#'); }

std::string Board() {
  std::string bytes;
  for (int i = 1; i <= kEntries; ++i) bytes += EntryText(i) + "\r\nname " + std::to_string(i) + "\r\n";
  return bytes;
}

// The caller's end of the connection.
class Caller {
 public:
  explicit Caller(int fd) : fd_(fd) {}
  ~Caller() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Send(const std::string& bytes) { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Read until `needle` shows after what was already waited for.
  bool WaitFor(const std::string& needle, int timeoutMillis = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    for (;;) {
      const size_t at = text_.find(needle, mark_);
      if (at != std::string::npos) {
        mark_ = at + needle.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ReadSome(static_cast<int>(left.count())) <= 0) return false;
    }
  }
  // Everything left, up to the end of the connection.
  bool ReadToEnd(int timeoutMillis = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const ssize_t n = ReadSome(static_cast<int>(left.count()));
      if (n == 0) return true;
      if (n < 0) return false;
    }
  }
  const std::string& text() const { return text_; }

 private:
  // Bytes read (telnet commands kept: the texts looked for hold none); 0 at the end, -1
  // on a time-out.
  ssize_t ReadSome(int timeoutMillis) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMillis) != 1) return -1;
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) text_.append(buf, static_cast<size_t>(n));
    return n < 0 ? 0 : n;
  }
  int fd_;
  std::string text_;
  size_t mark_ = 0;
};

void SmallBuffers(int caller, int door) {
  const int small = 4096;
  ::setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ::setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
}

// The door program on the board in `dir`, standard error to door.err there; the caller's
// socket `keep` is handed down as descriptor 3, or as standard input and output.
class Door : public skribtest::ChildDoor {
 public:
  Door(const ScratchDir& dir, const std::string& line, int keep, bool onStdio) {
    skribtest::DoorStart start{dir.path(), {std::string(SKRIB_BINARY_DIR) + "/skrib", "--headless", "--com1", line, "door.cfg"}};
    start.stderrFile = "door.err";
    if (onStdio) start.stdinFd = start.stdoutFd = keep;
    else start.fd3 = keep;
    Start(start);
  }
};

// The socket is the test's own, so that its buffers can be made small: a door dialling
// over loopback TCP would first fill megabytes of kernel buffers that grow with the link.
TEST(StalledCaller, ACallerThatStopsReadingIsGivenUpOnAndTheDoorEndsCleanly) {
  const struct {
    const char* line;
    bool onStdio;
  } rows[] = {
      {"fd:3,stall=2", false},
      {"stdio,telnet,stall=2", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    ScratchDir dir;
    dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
    dir.Write("DOOR.SYS", kDoorSys);
    dir.Write("Skrib.dat", Board());
    dir.Write("title.ans", "THE SKRIB\r\n");
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    SmallBuffers(fds[0], fds[1]);
    Door door(dir, row.line, fds[1], row.onStdio);
    ::close(fds[1]);
    Caller caller(fds[0]);
    ASSERT_TRUE(caller.WaitFor("\x1b[6n"));
    caller.Send("\x1b[1;1R");
    ASSERT_TRUE(caller.WaitFor("today? (Y/"));
    caller.Send("Y");
    // The caller stops reading here. Were its silence not noticed, every byte left would
    // wait out the send budget, and the door would still be listing the board at the bound.
    EXPECT_EQ(door.Wait(60), 0);
    // What the socket had taken before is still there; nothing after it was sent, least
    // of all the end of the board or the next prompt.
    ASSERT_TRUE(caller.ReadToEnd());
    EXPECT_EQ(caller.text().find(EntryText(kEntries)), std::string::npos);
    EXPECT_EQ(caller.text().find("add to the Skrib?"), std::string::npos);
    const std::string err = dir.Read("door.err");
    EXPECT_NE(err.find("the caller took nothing for 2 seconds"), std::string::npos) << err;
    EXPECT_EQ(dir.Read("Skrib.dat"), Board());
  }
}

}  // namespace
