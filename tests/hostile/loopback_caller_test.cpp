// Hostile callers over a real socket: the door program itself, started on a board with a
// DOOR.SYS for COM1, dials out to a telnet caller on a loopback port that the test
// plays. The caller storms it with telnet options and splits and truncates IAC
// sequences, or hangs up in the middle of a screen. Every wait is bounded; a door still
// running at the end of its bound is killed and the test fails.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "processes.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;

constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

std::string Entries(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += "text " + std::to_string(i) + "\r\nname " + std::to_string(i) + "\r\n";
  return bytes;
}

const char kDoorSys[] =
    "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nAnn Example\r\nTown\r\n555\r\n555\r\n\r\n10\r\n1\r\n"
    "01/01/90\r\n3600\r\n30\r\nGR\r\n";

// The caller: a listening loopback socket the door connects to, then the connection.
class Caller {
 public:
  Caller() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no loopback listener";
    port_ = ntohs(a.sin_port);
  }
  ~Caller() {
    Close();
    if (listener_ >= 0) ::close(listener_);
  }
  int port() const { return port_; }

  bool Accept(int timeoutMillis = 10000) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMillis) != 1) return false;
    fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd_ >= 0;
  }

  void Send(const std::string& bytes) {
    if (fd_ >= 0) (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Read until `needle` shows in the text after what was already waited for.
  bool WaitFor(const std::string& needle, int timeoutMillis = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    for (;;) {
      const size_t at = text_.find(needle, mark_);
      if (at != std::string::npos) {
        mark_ = at + needle.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }
  // Read until at least `n` bytes of text have come.
  bool WaitForBytes(size_t n, int timeoutMillis = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (text_.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
    return true;
  }
  const std::string& text() const { return text_; }

 private:
  bool ReadSome(int timeoutMillis) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMillis) != 1) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    // Telnet commands out of the text; the caller answers none of them, a rude client.
    for (ssize_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(buf[i]);
      switch (state_) {
        case 0: if (c == IAC) state_ = 1; else text_.push_back(static_cast<char>(c)); break;
        case 1:
          if (c == IAC) { text_.push_back(static_cast<char>(c)); state_ = 0; }
          else if (c >= WILL) state_ = 2;
          else if (c == SB) state_ = 3;
          else state_ = 0;
          break;
        case 2: state_ = 0; break;
        case 3: if (c == IAC) state_ = 4; break;
        case 4: state_ = c == SE ? 0 : 3; break;
      }
    }
    return true;
  }

  int listener_ = -1;
  int fd_ = -1;
  int port_ = 0;
  std::string text_;
  size_t mark_ = 0;
  int state_ = 0;
};

// The door program on the board in `dir`, its COM1 dialling the caller.
class Door : public skribtest::ChildDoor {
 public:
  Door(const ScratchDir& dir, int port) {
    const std::string line = "tcp:127.0.0.1:" + std::to_string(port) + ",telnet";
    Start({dir.path(), {std::string(SKRIB_BINARY_DIR) + "/skrib", "--headless", "--com1", line, "door.cfg"}});
  }
};

void WriteBoard(const ScratchDir& dir, const std::string& title) {
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  dir.Write("DOOR.SYS", kDoorSys);
  dir.Write("Skrib.dat", Entries(3));
  dir.Write("title.ans", title);
}

std::string OptionStorm() {
  std::string storm;
  for (int option = 0; option < 256; ++option)
    for (unsigned char verb : {WILL, DO, WONT, DONT, DO, WILL})
      storm += {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
  // Subnegotiations: a terminal type, and one whose data holds a doubled IAC.
  storm += {static_cast<char>(IAC), static_cast<char>(SB), 24, 0, 'V', 'T', static_cast<char>(IAC), static_cast<char>(SE)};
  storm += {static_cast<char>(IAC), static_cast<char>(SB), 31, static_cast<char>(IAC), static_cast<char>(IAC), 0,
            static_cast<char>(IAC), static_cast<char>(SE)};
  return storm;
}

TEST(LoopbackCaller, AnOptionStormAndSplitIacSequencesStillLetTheCallerSave) {
  ScratchDir dir;
  WriteBoard(dir, "\x1b[2J\x1b[1;33mTHE SKRIB\r\n");
  Caller caller;
  Door door(dir, caller.port());
  ASSERT_TRUE(caller.Accept());
  caller.Send(OptionStorm());
  ASSERT_TRUE(caller.WaitFor("\x1b[6n"));
  // The probe's answer with commands split across segments around it.
  caller.Send(std::string{static_cast<char>(IAC)});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  caller.Send(std::string{static_cast<char>(DO), 1} + "\x1b[1;1R" + std::string{static_cast<char>(IAC)});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  caller.Send(std::string{static_cast<char>(WONT)});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  caller.Send(std::string{3});
  ASSERT_TRUE(caller.WaitFor("today? (Y/"));
  caller.Send(OptionStorm() + "Y");
  ASSERT_TRUE(caller.WaitFor("add to the Skrib? "));
  caller.Send("Y");
  ASSERT_TRUE(caller.WaitFor("Only 1 line will be saved."));
  // A literal 255 in the line (doubled on the wire) and Enter as telnet sends it.
  caller.Send(std::string("storm ") + static_cast<char>(IAC) + static_cast<char>(IAC) + "survivor\r" + '\0');
  ASSERT_TRUE(caller.WaitFor("save this (Y/"));
  caller.Send("Y");
  ASSERT_TRUE(caller.WaitFor("The Skrib 5.2"));
  EXPECT_EQ(door.Wait(20), 0);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(3) + "storm \xFFsurvivor\r\nAnn Example\r\n");
}

// The caller hangs up in the middle of a long title: the door finds the carrier gone at
// its next prompt and ends at once, the board untouched.
TEST(LoopbackCaller, AHangUpInTheMiddleOfAScreenEndsTheDoorAtOnce) {
  ScratchDir dir;
  std::string title = "\x1b[2J";
  // Some 5 KB, well over a second at 38400 bits per second, so the hang-up comes while
  // the door is still sending it.
  for (int i = 0; i < 23; ++i) title += "line " + std::to_string(i) + " of a long title " + std::string(220, '*') + "\r\n";
  WriteBoard(dir, title);
  Caller caller;
  Door door(dir, caller.port());
  ASSERT_TRUE(caller.Accept());
  ASSERT_TRUE(caller.WaitFor("\x1b[6n"));
  caller.Send("\x1b[1;1R");
  ASSERT_TRUE(caller.WaitForBytes(caller.text().size() + 300));
  caller.Close();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(door.Wait(20), 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 10.0);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(3));
}

// An answer followed by half a telnet command and the hang-up, all in one segment: the
// answer counts, the half command gives no byte, and the next prompt finds no carrier.
TEST(LoopbackCaller, ATruncatedIacBeforeTheHangUpGivesNoByte) {
  ScratchDir dir;
  WriteBoard(dir, "THE SKRIB\r\n");
  Caller caller;
  Door door(dir, caller.port());
  ASSERT_TRUE(caller.Accept());
  ASSERT_TRUE(caller.WaitFor("\x1b[6n"));
  caller.Send("\x1b[1;1R");
  ASSERT_TRUE(caller.WaitFor("today? (Y/"));
  caller.Send(std::string("Y") + static_cast<char>(IAC));
  caller.Close();
  EXPECT_EQ(door.Wait(20), 0);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(3));
}

}  // namespace
