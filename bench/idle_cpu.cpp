// How much processor time the door uses while it waits for a key, and how often it wakes:
// at the board's view prompt, once in local mode on a pseudo-terminal and once with a
// caller on a loopback line, beside a process that only sleeps in poll() and one that
// wakes on every tick.
//
//   idle_cpu [--seconds N]     (default 60)
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "processes.h"

namespace {

using skribtest::CpuNanos;
using skribtest::FreeLoopbackPort;

constexpr double kLimitPercent = 0.01;
constexpr double kLimitWakeups = 1.5;  // a second
using Clock = std::chrono::steady_clock;


// Times the process's threads were scheduled back in: each wake-up is a context switch,
// whether it gave the processor up itself or was preempted.
long long ContextSwitches(pid_t pid) {
  long long total = 0;
  const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = ::opendir(taskDir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(taskDir + "/" + e->d_name + "/status");
      std::string key;
      long long value = 0;
      while (in >> key) {
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
          if (in >> value) total += value;
        }
      }
    }
    ::closedir(d);
  }
  return total;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in && out;
}

// A door under measurement: its output collected from a pty or the caller's socket.
struct Door {
  std::string what;  // the row of the table
  pid_t pid = -1;
  int fd = -1;
  bool answerProbe = false;  // answer the cursor-position request as a caller's ANSI terminal does
  std::string output;
  std::string notReady;      // why there is no measurement
  long long cpuBefore = 0, cpuAfter = 0;
  long long switchesBefore = 0, switchesAfter = 0;

  // One read of what the door wrote; false when it has gone.
  bool Take() {
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    output.append(buf, static_cast<size_t>(n));
    if (answerProbe && output.find("\x1b[6n") != std::string::npos) {
      output.replace(output.find("\x1b[6n"), 4, "");
      Type("\x1b[1;1R");
    }
    return true;
  }
  // Reads until `text` has appeared or the time is up.
  bool ReadUntil(const std::string& text, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (output.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) > 0 && !Take()) return false;
    }
    return true;
  }
  void Type(const std::string& keys) const { (void)!::write(fd, keys.data(), keys.size()); }
};

// Collects what the doors write for `seconds`, so that none of them blocks on output.
void Drain(const std::vector<Door*>& doors, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<pollfd> fds;
  for (Door* d : doors) fds.push_back({d->fd, POLLIN, 0});
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return;
    if (::poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents && !doors[i]->Take()) fds[i].fd = -1;  // gone: stop polling it
  }
}

// The sample board in `dir`; for a remote call, a DoorConfig and a DOOR.SYS for a caller
// on COM1 at 38400 bps with ANSI.
bool MakeBoard(const std::string& board, const std::string& dir, bool remote) {
  bool haveBoard = false;
  if (DIR* d = ::opendir(board.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      CopyFile(board + "/" + e->d_name, dir + "/" + e->d_name);
      if (std::strcmp(e->d_name, "door.cfg") == 0) haveBoard = true;
    }
    ::closedir(d);
  }
  if (remote) {
    std::ofstream(dir + "/door.cfg", std::ios::binary) << "GAP\r\n.\r\nbench\r\nbench\r\n0\r\n";
    const char* lines[] = {"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "BENCH BBS", "BENCH CALLER",
                           "LOOPBACK", "000-000-0000", "000-000-0000", "", "100", "1", "01/01/93", "3600",
                           "60", "GR"};
    std::ofstream sys(dir + "/DOOR.SYS", std::ios::binary);
    for (const char* line : lines) sys << line << "\r\n";
  }
  return haveBoard;
}


// The caller: connects to the door's listening line, trying for a few seconds.
int Call(int port, pid_t door) {
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < end) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    ::close(s);
    siginfo_t info{};  // the door gave up? (looked at, not reaped)
    if (::waitid(P_PID, static_cast<id_t>(door), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == door)
      return -1;
    const timespec pause{0, 50'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return -1;
}

bool Exited(pid_t pid, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    if (Clock::now() >= end) return false;
    const timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

void Stop(pid_t pid) {
  if (pid <= 0 || Exited(pid, 0)) return;
  ::kill(pid, SIGTERM);
  if (!Exited(pid, 2)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

std::string Row(const std::string& name, const std::string& value) {
  std::string line = name;
  line.resize(48, ' ');
  return line + value + "\n";
}

std::string Share(long long nanos, long long switches, double seconds) {
  char text[96];
  const double percent = 100.0 * static_cast<double>(nanos) / (seconds * 1e9);
  std::snprintf(text, sizeof text, "%9.3f ms   %8.4f %%   %7.2f", static_cast<double>(nanos) / 1e6, percent,
                static_cast<double>(switches) / seconds);
  return text;
}

void RemoveDir(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ::unlink((dir + "/" + e->d_name).c_str());
    ::closedir(d);
  }
  ::rmdir(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 60;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: idle_cpu [--seconds N]\n");
      return 2;
    }
  }
  if (seconds <= 0 || seconds > 170) {  // the door's inactivity limit ends it at 3 minutes
    std::fprintf(stderr, "idle_cpu: --seconds must be between 0 and 170\n");
    return 2;
  }
  const std::string skrib = std::string(SKRIB_BINARY_DIR) + "/skrib";
  const std::string board = std::string(SKRIB_SOURCE_DIR) + "/examples/board";
  if (::access(skrib.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "idle_cpu: %s not built\n", skrib.c_str());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);

  // Each door on its own copy of the board, so the repository's stays as it is.
  char localDir[] = "/tmp/skrib-idle-local-XXXXXX";
  char remoteDir[] = "/tmp/skrib-idle-remote-XXXXXX";
  if (!::mkdtemp(localDir) || !::mkdtemp(remoteDir)) {
    std::perror("idle_cpu: mkdtemp");
    return 2;
  }
  const bool haveBoard = MakeBoard(board, localDir, false);
  MakeBoard(board, remoteDir, true);

  // The floor: a process that only sleeps in poll; and one that wakes on every timer tick,
  // as the door's time-slice release does.
  const pid_t floorPid = ::fork();
  if (floorPid == 0) {
    ::poll(nullptr, 0, -1);
    ::_exit(0);
  }
  const pid_t tickerPid = ::fork();
  if (tickerPid == 0) {
    const timespec tick{0, 54'925'494};
    for (;;) ::ppoll(nullptr, 0, &tick, nullptr);
  }

  // Local: the sysop at a terminal, the door waiting at the view prompt.
  Door local;
  skribtest::DoorStart localStart{localDir, {skrib, "door.cfg", "/L"}};
  if (!haveBoard) localStart.argv = {skrib, "--demo"};
  localStart.env = {{"TERM", "xterm-256color"}};
  localStart.ptyCols = 80;
  localStart.ptyRows = 25;
  local.pid = skribtest::StartChild(localStart, &local.fd);
  if (haveBoard) {
    local.what = "local: door at the view prompt, on a pty";
    if (!local.ReadUntil("enter your name", 10)) {
      local.notReady = "n/a (no name prompt)";
    } else {
      local.Type("Bench Sysop\r");
      if (!local.ReadUntil("Care to view", 10)) local.notReady = "n/a (no view prompt)";
    }
  } else {
    local.what = "local: console demo waiting for a key, on a pty";
    if (!local.ReadUntil("ESC ends", 10)) local.notReady = "n/a (the demo did not start)";
  }

  // Remote: a caller on COM1 over a loopback socket; no terminal, as under a BBS daemon.
  Door remote;
  remote.what = "remote: door at the view prompt, loopback";
  remote.answerProbe = true;
  const int port = FreeLoopbackPort();
  remote.pid = skribtest::StartChild(
      {remoteDir, {skrib, "--headless", "--com1", "listen:127.0.0.1:" + std::to_string(port), "door.cfg"}});
  remote.fd = Call(port, remote.pid);
  if (remote.fd < 0) {
    remote.notReady = "n/a (no line backend yet)";
  } else if (!remote.ReadUntil("Care to view", 10)) {
    remote.notReady = "n/a (no view prompt)";
  }

  std::vector<Door*> measured;
  for (Door* d : {&local, &remote})
    if (d->notReady.empty()) measured.push_back(d);
  Drain(measured, 1.0);  // let the start-up settle
  for (Door* d : measured) {
    d->cpuBefore = CpuNanos(d->pid);
    d->switchesBefore = ContextSwitches(d->pid);
  }
  const long long floor0 = CpuNanos(floorPid), ticker0 = CpuNanos(tickerPid);
  const long long floorSw0 = ContextSwitches(floorPid), tickerSw0 = ContextSwitches(tickerPid);
  const auto t0 = Clock::now();
  Drain(measured, seconds);
  for (Door* d : measured) {
    d->cpuAfter = CpuNanos(d->pid);
    d->switchesAfter = ContextSwitches(d->pid);
  }
  const long long floor1 = CpuNanos(floorPid), ticker1 = CpuNanos(tickerPid);
  const long long floorSw1 = ContextSwitches(floorPid), tickerSw1 = ContextSwitches(tickerPid);
  const double interval = std::chrono::duration<double>(Clock::now() - t0).count();

  char title[160];
  std::snprintf(title, sizeof title,
                "CPU time and wake-ups while waiting, over %.1f s (share of one core, limit %.2f %%; "
                "wake-ups a second, limit %.1f)\n",
                interval, kLimitPercent, kLimitWakeups);
  std::string table = title;
  table += Row("case", "   cpu time        share   wake-ups/s");
  table += Row("floor: a process blocked in poll", Share(floor1 - floor0, floorSw1 - floorSw0, interval));
  table += Row("a process waking on every tick (18.2/s)", Share(ticker1 - ticker0, tickerSw1 - tickerSw0, interval));
  bool over = false;
  for (Door* d : {&local, &remote}) {
    if (!d->notReady.empty()) {
      table += Row(d->what, d->notReady);
      continue;
    }
    const long long nanos = d->cpuAfter - d->cpuBefore;
    const long long switches = d->switchesAfter - d->switchesBefore;
    table += Row(d->what, Share(nanos, switches, interval));
    if (100.0 * static_cast<double>(nanos) / (interval * 1e9) > kLimitPercent) over = true;
    if (static_cast<double>(switches) / interval > kLimitWakeups) over = true;
  }
  table += over ? "result: OVER THE LIMIT\n" : "result: below the limit\n";
  std::fputs(table.c_str(), stdout);

  // The sysop ends the local door with F9; the caller hangs up on the remote one.
  local.Type("\x1b[20~");
  if (remote.fd >= 0) ::close(remote.fd);
  for (pid_t pid : {local.pid, remote.pid})
    if (pid > 0 && !Exited(pid, 5)) Stop(pid);
  ::close(local.fd);
  Stop(floorPid);
  Stop(tickerPid);
  RemoveDir(localDir);
  RemoveDir(remoteDir);
  return local.notReady.empty() ? (over ? 1 : 0) : 2;
}
