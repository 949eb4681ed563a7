// What the tests and the benchmarks that run real processes share: a free loopback port,
// a process's CPU time, a bounded wait for a fact, and a child door awaited with a bound.
// Header only, so the benchmarks use it without the tests' GoogleTest library.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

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
  }
  // The exit code (128 + the signal for one that killed it), or -1 when the door was
  // still running after `seconds`.
  int Wait(double seconds) {
    int status = 0;
    const bool ended = Eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 protected:
  pid_t pid_ = -1;
};

}  // namespace skribtest
