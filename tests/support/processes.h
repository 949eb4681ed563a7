// What the tests and the benchmarks that run real processes share: a free loopback port,
// a process's CPU time, a bounded wait for a fact, and a child door awaited with a bound.
// Header only, so the benchmarks use it without the tests' GoogleTest library.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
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

// How a child door is started: in `dir`, with standard input and output on the given
// descriptors (-1: /dev/null), standard error into `stderrFile` there (empty: /dev/null),
// a connection handed down as descriptor 3, and anything else the child must set first.
struct DoorStart {
  std::string dir;
  std::vector<std::string> argv;  // the program first (found on PATH when it has no '/')
  int stdinFd = -1, stdoutFd = -1;
  std::string stderrFile;
  int fd3 = -1;
  std::function<void()> inChild;  // limits, environment: just before the exec
};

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

  pid_t pid() const { return pid_; }

 protected:
  void Start(const DoorStart& start) {
    std::vector<std::string> argv = start.argv;
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::chdir(start.dir.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    const int err = start.stderrFile.empty() ? null : ::open(start.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // dup2 leaves each copy open across the exec; descriptor 3 last, as /dev/null or the
    // error file may have been given that number.
    ::dup2(start.stdinFd >= 0 ? start.stdinFd : null, 0);
    ::dup2(start.stdoutFd >= 0 ? start.stdoutFd : null, 1);
    ::dup2(err, 2);
    if (start.fd3 >= 0) {
      if (start.fd3 != 3) ::dup2(start.fd3, 3);
      else ::fcntl(3, F_SETFD, 0);
    }
    if (start.inChild) start.inChild();
    ::execvp(cargv[0], cargv.data());
    ::_exit(127);
  }

  pid_t pid_ = -1;
};

}  // namespace skribtest
