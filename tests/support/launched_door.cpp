/*
 * Sets up what a launched door needs, starts it and plays its caller. Node lays out the board
 * directory, Door hands a Launch to StartChild and reaps the process, and Caller holds the other
 * end of the connection. The Play functions drive a visit through Caller alone: WaitFor pulls
 * bytes in through ReadSome, and Send answers the prompt just seen. Prompts must therefore be
 * awaited in the order in which the door prints them.
 */
#include "launched_door.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace bbstest {
namespace {

// A file that cannot be opened reads as an empty string, without an error. Binary mode keeps CR LF
// as it is on disk.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Node::Node() {
  // A writable array, because mkdtemp puts the chosen name in place of the X's.
  char templ[] = "/tmp/skrib-bbs-XXXXXX";
  path_ = ::mkdtemp(templ);
  std::filesystem::create_directory(NodeDir());
  const std::filesystem::path board = std::filesystem::path(SKRIB_SOURCE_DIR) / "examples" / "board";
  // The door works on copies, so what it writes to the board stays out of the source tree.
  for (const char* name : {"skribset.cfg", "title.ans", "title.asc", "Skrib.dat"}) Write(name, ReadFile(board / name));
}

Node::~Node() {
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void Node::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary);
  out << bytes;
}

std::string Node::Read(const std::string& name) const { return ReadFile(path_ + "/" + name); }

void Node::DoorConfig(const std::string& bbsType) const {
  Write("door.cfg", bbsType + "\r\n" + NodeDir() + "\r\n\r\n\r\n0\r\n");
}

// Splits at CR LF, replaces lines by their number from 1 and joins them again. Text after the last
// CR LF is dropped. A change {5, "x"} to a three-line fixture gives five lines: the fourth empty,
// the fifth "x".
std::string DropFixture(const std::string& name, const std::vector<std::pair<int, std::string>>& changes) {
  const std::string text = ReadFile(std::filesystem::path(SKRIB_SOURCE_DIR) / "tests" / "dropfiles" / "fixtures" / name);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  for (const auto& [number, value] : changes) {
    if (static_cast<int>(lines.size()) < number) lines.resize(static_cast<size_t>(number));
    lines[static_cast<size_t>(number - 1)] = value;
  }
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string SkribProgram() { return std::string(SKRIB_BINARY_DIR) + "/skrib"; }


Door::Door(const Launch& launch) {
  errFile_ = launch.dir + "/door.stderr";
  skribtest::DoorStart start;
  start.dir = launch.dir;
  start.argv = {SkribProgram()};
  start.argv.insert(start.argv.end(), launch.args.begin(), launch.args.end());
  start.env = launch.env;
  // Close-on-exec, as StartChild gives the child its own copy with dup2; this descriptor itself
  // must not show up as an extra one in the door.
  const int err = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (launch.stdioPty >= 0) {
    start.stdinFd = start.stdoutFd = launch.stdioPty;
    start.stderrFd = launch.errOnPty ? launch.stdioPty : err;
    start.controllingTty = true;
  } else {
    // Without a pty, standard input stays -1, which StartChild turns into /dev/null, and standard
    // output joins the error file, so StdErr() returns both streams.
    start.stdoutFd = start.stderrFd = err;
  }
  start.keepFd = launch.keepFd;
  pid_ = skribtest::StartChild(start);
  if (err >= 0) ::close(err);
}

Door::~Door() {
  // Once WaitForExit has reaped the child, its pid may belong to another process, so ended_ must
  // block the kill. The waitpid after it leaves no zombie behind.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Polls every 5 ms. The status is checked before the deadline, so a time-out of 0 still notices a
// door that has already ended. After the first success the stored result is kept and waitpid is
// not called again.
bool Door::WaitForExit(int timeoutMillis) {
  if (ended_) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      ended_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string Door::StdErr() const { return ReadFile(errFile_); }

Caller::~Caller() { HangUp(); }

void Caller::HangUp() {
  if (fd_ >= 0) ::close(fd_);
  // -1 marks the line as closed: Send and ReadSome then do nothing, and a second HangUp cannot
  // close a number that has been reused.
  fd_ = -1;
}

// Loops because write may take only part of the bytes. A failed write ends it silently; the test
// notices at its next WaitFor.
void Caller::Send(const std::string& bytes) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// One poll and one read. False means time-out, end of file, an error or a closed line; true means
// bytes arrived, though all of them may have been telnet commands.
bool Caller::ReadSome(int timeoutMillis) {
  pollfd p{fd_, POLLIN, 0};
  if (fd_ < 0 || ::poll(&p, 1, timeoutMillis) <= 0) return false;
  char buf[4096];
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n <= 0) return false;
  for (ssize_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(buf[i]);
    // Telnet commands (RFC 854): IAC verb option, or IAC SB ... IAC SE.
    switch (telnet_ ? state_ : 0) {
      // state_ outlives the call, so a command split between two reads is still stripped. 255 253
      // 1 goes through states 1, 2 and back to 0 and adds nothing to text_.
      case 0:
        if (telnet_ && b == 255) state_ = 1;
        else text_.push_back(static_cast<char>(b));
        break;
      case 1:
        // A doubled 255 is one data byte of that value.
        if (b == 255) { text_.push_back(static_cast<char>(b)); state_ = 0; }
        else if (b == 250) state_ = 3;
        else if (b >= 251) state_ = 2;
        else state_ = 0;
        break;
      case 2: state_ = 0; break;
      case 3: if (b == 255) state_ = 4; break;
      // Within a subnegotiation only 255 240 ends it; any other pair goes back to skipping.
      case 4: state_ = b == 240 ? 0 : 3; break;
    }
  }
  return true;
}

// Searches from mark_, the end of the previous match, so one output cannot satisfy two waits.
// After "ab" is found in "xxabcd", mark_ is 4 and the next search starts at "c".
bool Caller::WaitFor(const std::string& needle, int timeoutMillis) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
  while (true) {
    const size_t at = text_.find(needle, mark_);
    if (at != std::string::npos) {
      mark_ = at + needle.size();
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Each read gets only the time that is left, so a trickle of bytes cannot stretch the wait. A
    // closed connection fails at once.
    if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
      ADD_FAILURE() << "never saw '" << needle << "'; the caller saw:\n" << text_.substr(mark_);
      return false;
    }
  }
}

void PlayVisit(Caller& c, bool& ok) {
  ok = c.WaitFor("\x1B[6n");
  c.Send("\x1B[24;80R");
  // After one failed wait the later ones are skipped, so a stuck door costs one time-out and not
  // one for each prompt.
  ok = ok && c.WaitFor("Care to view The Skrib today? (Y/");
  c.Send("y");
  ok = ok && c.WaitFor("Do you wish to add to the Skrib? ");
  c.Send("n");
  ok = ok && c.WaitFor("The Skrib 5.2");
}

void PlaySave(Caller& c, const std::string& line, bool& ok) {
  ok = c.WaitFor("\x1B[6n");
  c.Send("\x1B[24;80R");
  ok = ok && c.WaitFor("Care to view The Skrib today? (Y/");
  c.Send("y");
  ok = ok && c.WaitFor("Do you wish to add to the Skrib? ");
  c.Send("y");
  ok = ok && c.WaitFor("Only 1 line will be saved.");
  c.Send(line + "\r");
  ok = ok && c.WaitFor("Do you wish to save this (Y/");
  c.Send("y");
  ok = ok && c.WaitFor("The Skrib 5.2");
}

void PlayHangUp(Caller& c, Door& door, bool& ok, double& secondsToEnd) {
  ok = c.WaitFor("\x1B[6n");
  c.Send("\x1B[24;80R");
  ok = ok && c.WaitFor("Care to view The Skrib today? (Y/");
  const auto start = std::chrono::steady_clock::now();
  c.HangUp();
  // This bound only stops a hung test; how fast the door ended is judged from secondsToEnd, which
  // includes up to one 5 ms poll step.
  ok = ok && door.WaitForExit(10000);
  secondsToEnd = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A connected loopback TCP pair, as a BBS holds it after accepting a caller.
void TcpPair(int& bbsSide, int& callerSide) {
  // The port is left 0 for the kernel to choose, and getsockname then puts the real one into the
  // address that connect uses.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  // Close-on-exec keeps this end out of the door. If the door inherited it, HangUp would not close
  // the connection.
  callerSide = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes the connection from the listen queue, so one thread can connect first and
  // accept afterwards.
  ASSERT_EQ(::connect(callerSide, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  bbsSide = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(bbsSide, 0);
  ::close(listener);
}

}  // namespace bbstest
