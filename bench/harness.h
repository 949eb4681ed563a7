// What the benches share: a scratch copy of the sample board, the door started as a child
// for a caller on a loopback line or for a sysop on a pty, the caller's side of the line,
// a minimal echo server as a floor, CPU and wall clocks, and the table printer.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "processes.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline long long NowNanos() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

using skribtest::CpuNanos;  // the scheduler's account of every thread

// An ANSI title of about `size` bytes, as a BBS's art is: coloured lines of code page 437
// text, CR-ended.
inline std::string MakeTitle(size_t size) {
  std::string title;
  for (int n = 0; title.size() < size; ++n) {
    title += "\x1b[1;3" + std::to_string(1 + n % 7) + "m";
    title += std::string(60, static_cast<char>('A' + n % 26));
    title += "\x1b[0;3" + std::to_string(1 + (n + 3) % 7) + ";4" + std::to_string(n % 8) + "m";
    title += std::string(14, '\xB1');
    title += "\r";
  }
  return title;
}

inline std::string Skrib() { return std::string(SKRIB_BINARY_DIR) + "/skrib"; }
inline std::string SampleBoard() { return std::string(SKRIB_SOURCE_DIR) + "/examples/board"; }

inline bool HaveTool(const char* name) {
  const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// A temporary directory holding a copy of the sample board, removed at the end.
struct Scratch {
  std::string dir;
  explicit Scratch(const char* tag) {
    std::string pattern = std::string("/tmp/skrib-bench-") + tag + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) dir = buf.data();
    const std::string board = SampleBoard();
    if (DIR* d = ::opendir(board.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(board + "/" + e->d_name, std::ios::binary);
        std::ofstream out(dir + "/" + e->d_name, std::ios::binary);
        out << in.rdbuf();
      }
      ::closedir(d);
    }
  }
  ~Scratch() {
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ::unlink((dir + "/" + e->d_name).c_str());
      ::closedir(d);
    }
    ::rmdir(dir.c_str());
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  // A door config for a remote call and a DOOR.SYS: a caller on COM1 at 38400 bps, ANSI.
  void MakeRemoteCall() const {
    Write("door.cfg", "GAP\r\n.\r\nbench\r\nbench\r\n0\r\n");
    const char* lines[] = {"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "BENCH BBS", "BENCH CALLER",
                           "LOOPBACK", "000-000-0000", "000-000-0000", "", "100", "1", "01/01/93", "3600",
                           "60", "GR"};
    std::string sys;
    for (const char* line : lines) sys += std::string(line) + "\r\n";
    Write("DOOR.SYS", sys);
  }
};

inline void NoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A listening loopback socket on a port the kernel picks.
inline int Listen(int& port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    return -1;
  }
  port = ntohs(a.sin_port);
  return s;
}

inline int FreePort() {
  int port = 0;
  const int s = Listen(port);
  ::close(s);
  return port;
}

inline bool Gone(pid_t pid) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Connects to a door's listening line, trying while it starts.
inline int Connect(int port, pid_t door, double seconds = 10) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      NoDelay(s);
      return s;
    }
    ::close(s);
    if (door > 0 && Gone(door)) return -1;
    const timespec pause{0, 2'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return -1;
}

// The far end of a door's line or pty: reads what the door writes, answers the ANSI probe
// as a caller's terminal does, types.
struct Peer {
  int fd = -1;
  bool answerProbe = true;
  std::string output;  // everything read so far
  size_t bytes = 0;    // total bytes read, even when output is trimmed

  bool Take() {
    char buf[65536];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    output.append(buf, static_cast<size_t>(n));
    bytes += static_cast<size_t>(n);
    if (answerProbe) {
      const size_t at = output.find("\x1b[6n");
      if (at != std::string::npos) {
        output.replace(at, 4, "");
        Type("\x1b[1;1R");
      }
    }
    return true;
  }
  // Reads until `text` has appeared after `from`; false at the time limit or a hang-up.
  bool ReadUntil(const std::string& text, double seconds = 10, size_t from = 0) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (output.find(text, from) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) > 0 && !Take()) return false;
    }
    return true;
  }
  // Reads until nothing more comes for `quietMillis`.
  void Settle(int quietMillis = 50) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, quietMillis) <= 0 || !Take()) return;
    }
  }
  void Type(const std::string& keys) const { (void)!::write(fd, keys.data(), keys.size()); }
};

// The door as a child for a remote caller on a loopback listening line; no terminal.
inline pid_t StartRemoteDoor(const Scratch& s, int port, const std::vector<std::string>& wrapper = {}) {
  std::vector<std::string> args = wrapper;
  // SKRIB_BENCH_WRAP (words, e.g. "strace -f -tt -o /tmp/t") runs the door under a tool.
  if (const char* wrap = std::getenv("SKRIB_BENCH_WRAP"); wrap && args.empty()) {
    std::istringstream words(wrap);
    for (std::string w; words >> w;) args.push_back(w);
  }
  for (const std::string& a : {Skrib(), std::string("--headless"), std::string("--com1"),
                               "listen:127.0.0.1:" + std::to_string(port), s.dir + "/door.cfg"})
    args.push_back(a);
  return skribtest::StartChild({s.dir, args});
}

// The door as a child on a pty for the sysop: a local logon.
inline pid_t StartLocalDoor(const Scratch& s, int& master) {
  skribtest::DoorStart start{s.dir, {Skrib(), "door.cfg", "/L"}};
  start.env = {{"TERM", "xterm-256color"}};
  start.ptyCols = 80;
  start.ptyRows = 25;
  return skribtest::StartChild(start, &master);
}

// Waits for a child; its own resource use in `use`. False at the time limit.
inline bool Reap(pid_t pid, double seconds, int* status = nullptr, rusage* use = nullptr) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int st = 0;
    rusage ru{};
    if (::wait4(pid, &st, WNOHANG, &ru) == pid) {
      if (status) *status = st;
      if (use) *use = ru;
      return true;
    }
    if (Clock::now() >= end) return false;
    const timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

inline void Stop(pid_t pid) {
  if (pid <= 0 || Reap(pid, 0)) return;
  ::kill(pid, SIGTERM);
  if (!Reap(pid, 2)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// The floor for a line: a minimal echo server, a poll loop in a child of its own.
inline pid_t StartEchoServer(int& port) {
  const int listener = Listen(port);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int c = ::accept(listener, nullptr, nullptr);
    NoDelay(c);
    char buf[4096];
    for (;;) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0) continue;
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) ::_exit(0);
      (void)!::write(c, buf, static_cast<size_t>(n));
    }
  }
  ::close(listener);
  return pid;
}

inline double Percentile(std::vector<long long> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(v.size())));
  return static_cast<double>(v[i]);
}

// One table: a title, then rows of a measure, the door's figure, the floor, the goal, a verdict.
struct Table {
  std::string title;
  struct Row {
    std::string measure, door, floor, goal, verdict;
  };
  std::vector<Row> rows;
  bool missed = false;

  void Add(const std::string& measure, const std::string& door, const std::string& floor, const std::string& goal,
           int met /* 1 met, 0 missed, -1 no goal or not measured */) {
    rows.push_back({measure, door, floor, goal, met > 0 ? "met" : met == 0 ? "MISSED" : "-"});
    if (met == 0) missed = true;
  }
  void Print() const {
    size_t w[5] = {7, 4, 5, 4, 6};
    auto widen = [&](const Row& r) {
      w[0] = std::max(w[0], r.measure.size());
      w[1] = std::max(w[1], r.door.size());
      w[2] = std::max(w[2], r.floor.size());
      w[3] = std::max(w[3], r.goal.size());
    };
    const Row head{"measure", "door", "floor", "goal", "result"};
    widen(head);
    for (const Row& r : rows) widen(r);
    std::string out = title + "\n";
    auto line = [&](const Row& r) {
      auto cell = [&](const std::string& s, size_t width, bool right) {
        std::string pad(width > s.size() ? width - s.size() : 0, ' ');
        return right ? pad + s : s + pad;
      };
      out += cell(r.measure, w[0], false) + "  " + cell(r.door, w[1], true) + "  " + cell(r.floor, w[2], true) +
             "  " + cell(r.goal, w[3], false) + "  " + r.verdict + "\n";
    };
    line(head);
    for (const Row& r : rows) line(r);
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
  }
};

inline std::string Fmt(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

}  // namespace bench
