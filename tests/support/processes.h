// What the tests and the benchmarks that run real processes share: a free loopback port,
// a process's CPU time, a bounded wait for a fact, and one way to start the door as a
// child (the door awaited with a bound).
// Header only, so the benchmarks use it without the tests' GoogleTest library.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace skribtest {

// A TCP port of 127.0.0.1 that nothing listens on now (the kernel's choice).
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// CPU time of a process in nanoseconds: the scheduler's own account of every thread, or
// the tick-based utime+stime where schedstat is not there; -1 when the process is gone.
inline long long CpuNanos(pid_t pid) {
  long long total = 0;
  bool found = false;
  const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = ::opendir(taskDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(taskDir + "/" + e->d_name + "/schedstat");
      long long onCpu = 0;
      if (in >> onCpu) {
        total += onCpu;
        found = true;
      }
    }
    ::closedir(d);
  }
  if (found) return total;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long long utime = 0, stime = 0;
  fields >> utime >> stime;
  return (utime + stime) * (1'000'000'000LL / ::sysconf(_SC_CLK_TCK));
}

// Waits for real, at most `seconds`, until `done` holds; whether it did.
inline bool Eventually(const std::function<bool()>& done, double seconds = 10) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// How a child door is started: in `dir` (empty: the caller's own), with standard input
// and output on the given descriptors (-1: /dev/null), standard error into `stderrFile`
// there or onto `stderrFd` (neither: /dev/null), a connection handed down as descriptor
// 3, and anything else the child must have before the exec.
struct DoorStart {
  std::string dir;
  std::vector<std::string> argv;  // the program first (found on PATH when it has no '/')
  int stdinFd = -1, stdoutFd = -1;
  std::string stderrFile;
  int stderrFd = -1;
  int fd3 = -1;
  int keepFd = -1;  // a descriptor the child keeps under its own number
  // Variables set in the child's environment, each replacing any of the same name.
  std::vector<std::pair<std::string, std::string>> env;
  // The child on the slave side of a new pseudo-terminal of this size (0: none), its
  // standard input, output and error and its controlling terminal.
  unsigned short ptyCols = 0, ptyRows = 0;
  bool controllingTty = false;  // standard input, a terminal, becomes the controlling one
  bool closeOthers = false;     // all other descriptors are closed (the test's ends of pipes)
  // Limits, a user: just before the exec. Not the environment, which is built before the
  // fork from `env` (a setenv here would be lost).
  std::function<void()> inChild;
};

// Starts the child as `start` says: its pid (-1 when fork failed), and the master side
// of its pseudo-terminal in `ptyMaster` when it asked for one. Everything the child
// needs is built before the fork.
inline pid_t StartChild(const DoorStart& start, int* ptyMaster = nullptr) {
  std::vector<std::string> argv = start.argv;
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : start.env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : start.env) env.push_back(name + "=" + value);
  std::vector<char*> cenv;
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  // The pseudo-terminal by hand rather than forkpty: <pty.h> brings all of termios's
  // macros (ECHO ...) into every test that includes this.
  int master = -1;
  char slave[128] = "";
  if (start.ptyCols > 0) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, slave, sizeof slave) != 0) {
      if (master >= 0) ::close(master);
      return -1;
    }
  }
  const pid_t pid = ::fork();
  if (pid != 0) {
    if (master >= 0 && (pid < 0 || !ptyMaster)) ::close(master);
    else if (master >= 0) *ptyMaster = master;
    return pid;
  }
  if (master >= 0) {
    ::setsid();
    const int tty = ::open(slave, O_RDWR);  // the first terminal a session leader opens...
    ::ioctl(tty, TIOCSCTTY, 0);             // ... is its controlling one; made sure of here
    winsize size{};
    size.ws_col = start.ptyCols;
    size.ws_row = start.ptyRows;
    ::ioctl(tty, TIOCSWINSZ, &size);
    for (int fd = 0; fd < 3; ++fd) ::dup2(tty, fd);
    if (tty > 2) ::close(tty);
  }
  if (!start.dir.empty() && ::chdir(start.dir.c_str()) != 0) ::_exit(126);
  if (master < 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int err = !start.stderrFile.empty() ? ::open(start.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                    : start.stderrFd >= 0     ? start.stderrFd
                                              : null;
    // dup2 leaves each copy open across the exec; descriptor 3 last, as /dev/null or the
    // error file may have been given that number.
    ::dup2(start.stdinFd >= 0 ? start.stdinFd : null, 0);
    ::dup2(start.stdoutFd >= 0 ? start.stdoutFd : null, 1);
    ::dup2(err, 2);
    if (start.controllingTty) {
      ::setsid();
      ::ioctl(0, TIOCSCTTY, 0);
    }
  }
  if (start.fd3 >= 0) {
    if (start.fd3 != 3) ::dup2(start.fd3, 3);
    else ::fcntl(3, F_SETFD, 0);
  }
  if (start.closeOthers) {
    const unsigned first = start.fd3 >= 0 ? 4 : 3;
    const unsigned kept = start.keepFd >= static_cast<int>(first) ? static_cast<unsigned>(start.keepFd) : 0;
    if (kept == 0) {
      ::close_range(first, ~0U, 0);
    } else {
      if (kept > first) ::close_range(first, kept - 1, 0);
      ::close_range(kept + 1, ~0U, 0);
    }
  }
  if (start.keepFd >= 0) ::fcntl(start.keepFd, F_SETFD, ::fcntl(start.keepFd, F_GETFD) & ~FD_CLOEXEC);
  if (start.inChild) start.inChild();
  ::execvpe(cargv[0], cargv.data(), cenv.data());
  ::_exit(127);
}

// The door program started by a test as a child process: awaited with a bound, and
// killed if it is still running when the test is done.
class ChildDoor {
 public:
  ChildDoor() = default;
  ChildDoor(const ChildDoor&) = delete;
  ChildDoor& operator=(const ChildDoor&) = delete;
  ~ChildDoor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (ptyMaster_ >= 0) ::close(ptyMaster_);
  }
  // The exit code (128 + the signal for one that killed it), or -1 when the door was
  // still running after `seconds`.
  int Wait(double seconds) {
    int status = 0;
    const bool ended = Eventually([&] { return Ended(status); }, seconds);
    if (!ended) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Whether the door has ended (its wait status in `status`); it is reaped then.
  bool Ended(int& status) {
    if (pid_ > 0) {
      if (::waitpid(pid_, &status_, WNOHANG) != pid_) return false;
      pid_ = -1;
    }
    status = status_;
    return true;
  }
  bool Running() {
    int status = 0;
    return !Ended(status);
  }

  void Start(const DoorStart& start) { pid_ = StartChild(start, &ptyMaster_); }

  pid_t pid() const { return pid_; }
  int ptyMaster() const { return ptyMaster_; }  // -1 unless it was started on one

 protected:
  pid_t pid_ = -1;
  int status_ = 127 << 8;  // as a door that could not be run, until one is reaped
  int ptyMaster_ = -1;
};

}  // namespace skribtest
