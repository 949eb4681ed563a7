// How much processor time the door uses while it waits for a key: the door runs on a
// pseudo-terminal in local mode, waits at the board's view prompt, and its CPU time over
// the measured interval is compared with a process that only sleeps in poll().
//
//   idle_cpu [--seconds N]     (default 60)
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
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

namespace {

constexpr double kLimitPercent = 0.1;
using Clock = std::chrono::steady_clock;

// CPU time of a process in nanoseconds: the scheduler's own account of every thread,
// or the tick-based utime+stime where schedstat is not there.
long long CpuNanos(pid_t pid) {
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

bool CopyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  return in && out;
}

// The door on a pty: its output collected, keys typed into it.
struct Door {
  pid_t pid = -1;
  int master = -1;
  std::string output;

  // Reads what the door writes until `text` has appeared or the time is up.
  bool ReadUntil(const std::string& text, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (text.empty() || output.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return text.empty();
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return false;  // the door has gone
      output.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  void Type(const std::string& keys) const { (void)!::write(master, keys.data(), keys.size()); }
};

bool Exited(pid_t pid, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    int status;
    if (::waitpid(pid, &status, WNOHANG) == pid) return true;
    const timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return false;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  if (Exited(pid, 0)) return;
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

std::string Share(long long nanos, double seconds) {
  char text[80];
  const double percent = 100.0 * static_cast<double>(nanos) / (seconds * 1e9);
  std::snprintf(text, sizeof text, "%9.3f ms   %8.4f %%", static_cast<double>(nanos) / 1e6, percent);
  return text;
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

  // The board in a scratch directory, so the repository's copy stays as it is.
  char scratch[] = "/tmp/skrib-idle-XXXXXX";
  if (!::mkdtemp(scratch)) {
    std::perror("idle_cpu: mkdtemp");
    return 2;
  }
  std::vector<std::string> copied;
  bool haveBoard = false;
  if (DIR* d = ::opendir(board.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string to = std::string(scratch) + "/" + e->d_name;
      if (CopyFile(board + "/" + e->d_name, to)) copied.push_back(to);
      if (std::strcmp(e->d_name, "door.cfg") == 0) haveBoard = true;
    }
    ::closedir(d);
  }

  // The floor: a process that does nothing but sleep in poll().
  const pid_t floorPid = ::fork();
  if (floorPid == 0) {
    ::poll(nullptr, 0, -1);
    ::_exit(0);
  }

  // The cost of the timer-tick wake-ups alone: the door's release waits for the next tick.
  const pid_t tickerPid = ::fork();
  if (tickerPid == 0) {
    const timespec tick{0, 54'925'494};
    for (;;) ::ppoll(nullptr, 0, &tick, nullptr);
  }

  Door door;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  door.pid = ::forkpty(&door.master, nullptr, nullptr, &size);
  if (door.pid == 0) {
    if (::chdir(scratch) != 0) ::_exit(126);
    ::setenv("TERM", "xterm-256color", 1);
    if (haveBoard) {
      ::execl(skrib.c_str(), skrib.c_str(), "door.cfg", "/L", static_cast<char*>(nullptr));
    } else {
      ::execl(skrib.c_str(), skrib.c_str(), "--demo", static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  if (door.pid < 0) {
    std::perror("idle_cpu: forkpty");
    Stop(floorPid);
    Stop(tickerPid);
    return 2;
  }

  std::string waitingAt;
  bool ready;
  if (haveBoard) {
    waitingAt = "door at the view prompt, local, on a pty";
    ready = door.ReadUntil("enter your name", 10);
    if (ready) {
      door.Type("Bench Sysop\r");
      ready = door.ReadUntil("Care to view", 10);
    }
  } else {
    waitingAt = "console demo waiting for a key, on a pty";
    ready = door.ReadUntil("ESC ends", 10);
  }
  int status = 0;
  if (!ready) {
    std::fprintf(stderr, "idle_cpu: the door did not reach its prompt; it wrote:\n%s\n", door.output.c_str());
    status = 2;
  } else {
    door.ReadUntil("", 1.0);  // let the start-up settle
    const long long door0 = CpuNanos(door.pid), floor0 = CpuNanos(floorPid), ticker0 = CpuNanos(tickerPid);
    const auto t0 = Clock::now();
    door.ReadUntil("", seconds);
    const long long door1 = CpuNanos(door.pid), floor1 = CpuNanos(floorPid), ticker1 = CpuNanos(tickerPid);
    const double measured = std::chrono::duration<double>(Clock::now() - t0).count();

    const long long doorNanos = door1 - door0, floorNanos = floor1 - floor0;
    const double doorPercent = 100.0 * static_cast<double>(doorNanos) / (measured * 1e9);
    std::string table;
    char title[120];
    std::snprintf(title, sizeof title, "CPU time while waiting, over %.1f s (share of one core; limit %.1f %%)\n",
                  measured, kLimitPercent);
    table += title;
    table += Row("case", "   cpu time        share");
    table += Row("floor: a process blocked in poll", Share(floorNanos, measured));
    table += Row("a process waking on every tick (18.2/s)", Share(ticker1 - ticker0, measured));
    table += Row(waitingAt, Share(doorNanos, measured));
    table += Row("door over a loopback line", "n/a (no line backend yet)");
    table += doorPercent < kLimitPercent ? "result: below the limit\n" : "result: OVER THE LIMIT\n";
    std::fputs(table.c_str(), stdout);
    if (doorPercent >= kLimitPercent) status = 1;
  }

  door.Type("\x1b[20~");  // F9: the sysop ends the door
  if (!Exited(door.pid, 5)) Stop(door.pid);
  ::close(door.master);
  Stop(floorPid);
  Stop(tickerPid);
  for (const std::string& f : copied) ::unlink(f.c_str());
  // The door may have written files of its own there.
  if (DIR* d = ::opendir(scratch)) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ::unlink((std::string(scratch) + "/" + e->d_name).c_str());
    ::closedir(d);
  }
  ::rmdir(scratch);
  return status;
}
