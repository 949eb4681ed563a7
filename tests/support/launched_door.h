// build/skrib started the way a BBS starts a door: in a node directory with the board,
// a DoorConfig file and a drop file, the caller's connection handed over on a
// descriptor, a pty or a path, and the test playing the caller on the other end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "processes.h"

namespace bbstest {

// The sample board in a fresh directory, with a node directory for the drop file.
class Node {
 public:
  Node();
  ~Node();
  const std::string& path() const { return path_; }
  std::string NodeDir() const { return path_ + "/node1"; }
  void Write(const std::string& name, const std::string& bytes) const;  // relative to path()
  std::string Read(const std::string& name) const;
  // door.cfg: the BBS type, the node directory, two free lines, no locked rate.
  void DoorConfig(const std::string& bbsType) const;

 private:
  std::string path_;
};

// A drop-file fixture of the reader tests with some lines (from 1) replaced; CR LF.
std::string DropFixture(const std::string& name, const std::vector<std::pair<int, std::string>>& changes);

struct Launch {
  std::vector<std::string> args;  // after the program name
  std::string dir;
  int keepFd = -1;      // a descriptor the door inherits under its own number
  int stdioPty = -1;    // a pty slave: standard input and output, and the controlling terminal
  bool errOnPty = false;  // standard error on that pty too, as a pty-native BBS starts a door
  std::vector<std::pair<std::string, std::string>> env;  // set for the door
};

// The door's process; killed if a test leaves it running.
class Door {
 public:
  explicit Door(const Launch& launch);
  ~Door();
  // Wait for the end; false on time-out. exitCode() is the status (-1 for a signal).
  bool WaitForExit(int timeoutMillis);
  int exitCode() const { return code_; }
  pid_t pid() const { return pid_; }
  std::string StdErr() const;

 private:
  pid_t pid_ = -1;
  int code_ = -1;
  bool ended_ = false;
  std::string errFile_;
};

// The caller's terminal on a descriptor: reads with bounded waits, strips telnet
// commands (answering none: the door works without answers).
class Caller {
 public:
  Caller(int fd, bool telnet) : fd_(fd), telnet_(telnet) {}
  ~Caller();
  bool WaitFor(const std::string& needle, int timeoutMillis = 10000);
  void Send(const std::string& bytes);
  void HangUp();  // close our end
  const std::string& text() const { return text_; }
  int fd() const { return fd_; }

 private:
  bool ReadSome(int timeoutMillis);
  int fd_;
  bool telnet_;
  int state_ = 0;
  std::string text_;
  size_t mark_ = 0;
};

// The short visit every recipe plays: the ANSI probe answered, the board viewed, no
// line added, the credits; then the door ends by itself.
void PlayVisit(Caller& caller, bool& ok);
// The same visit with `line` added and saved, up to the credits.
void PlaySave(Caller& caller, const std::string& line, bool& ok);
// Up to the view prompt, then the caller hangs up; the door must end within a second.
void PlayHangUp(Caller& caller, Door& door, bool& ok, double& secondsToEnd);

std::string SkribProgram();
using skribtest::FreeLoopbackPort;
// A connected loopback TCP pair, as a BBS holds it after accepting a caller.
void TcpPair(int& bbsSide, int& callerSide);

}  // namespace bbstest
