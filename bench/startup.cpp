// How soon a call starts and how much memory a whole call takes: the door started for a
// caller whose loopback socket it is handed (fd:3, as a BBS hands a call down), timed
// from the fork before its exec to the first byte at the caller (the median of several
// starts); then one whole call (view, add an entry, save, credits) and the door's peak
// resident memory from wait4. The floor: this program exec'd to write one byte to the
// same kind of socket and end.
//
//   startup [--runs N]     (default 15)
#include "bench/harness.h"

namespace {

using namespace bench;

constexpr char kFloorFlag[] = "--write-one-byte";

// A connected loopback pair: the caller's end and the end handed to the child.
bool SocketPair(int& caller, int& handed) {
  int port = 0;
  const int listener = Listen(port);
  if (listener < 0) return false;
  caller = Connect(port, 0, 2);
  handed = ::accept4(listener, nullptr, nullptr, 0);
  ::close(listener);
  if (handed >= 0) NoDelay(handed);
  return caller >= 0 && handed >= 0;
}

// Starts `argv` with `handed` as its descriptor 3; the time of the fork in `forked`.
pid_t Spawn(const Scratch& scratch, int handed, const std::vector<std::string>& args, long long& forked) {
  skribtest::DoorStart start{scratch.dir, args};
  start.fd3 = handed;
  forked = NowNanos();
  const pid_t pid = skribtest::StartChild(start);
  ::close(handed);
  return pid;
}

std::vector<std::string> DoorArgs(const Scratch& scratch) {
  return {Skrib(), "--headless", "--com1", "fd:3", scratch.dir + "/door.cfg"};
}

// Nanoseconds from fork to the first byte at the caller; -1 when none came.
long long FirstByte(const Scratch& scratch, const std::vector<std::string>& args, pid_t& pid, Peer& caller) {
  int handed = -1;
  if (!SocketPair(caller.fd, handed)) return -1;
  long long forked = 0;
  pid = Spawn(scratch, handed, args, forked);
  pollfd p{caller.fd, POLLIN, 0};
  if (::poll(&p, 1, 10'000) <= 0) return -1;
  const long long first = NowNanos();
  caller.Take();
  return first - forked;
}

std::string Millis(double nanos) { return Fmt("%.2f ms", nanos / 1e6); }
std::string Megabytes(long kilobytes) { return Fmt("%.1f MB", static_cast<double>(kilobytes) / 1024.0); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kFloorFlag) == 0) {
    (void)!::write(3, "x", 1);
    return 0;
  }
  int runs = 15;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: startup [--runs N]\n");
      return 2;
    }
  }
  if (runs < 1 || ::access(Skrib().c_str(), X_OK) != 0) {
    std::fprintf(stderr, "startup: needs --runs of 1 or more and %s built\n", Skrib().c_str());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  char self[4096];
  const ssize_t selfLength = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (selfLength <= 0) return 2;
  self[selfLength] = '\0';

  Scratch scratch("startup");
  scratch.MakeRemoteCall();

  // The floor, with its own peak memory.
  std::vector<long long> floorTimes;
  long floorRss = 0;
  for (int i = 0; i < runs; ++i) {
    Peer caller;
    pid_t pid = -1;
    const long long t = FirstByte(scratch, {self, kFloorFlag}, pid, caller);
    rusage use{};
    if (pid > 0 && Reap(pid, 5, nullptr, &use)) floorRss = std::max(floorRss, use.ru_maxrss);
    if (t >= 0) floorTimes.push_back(t);
    ::close(caller.fd);
  }

  // Starts of the door: the caller hangs up after the first byte.
  std::vector<long long> doorTimes;
  for (int i = 0; i < runs; ++i) {
    Peer caller;
    pid_t pid = -1;
    const long long t = FirstByte(scratch, DoorArgs(scratch), pid, caller);
    if (t >= 0) doorTimes.push_back(t);
    if (std::getenv("SKRIB_BENCH_SHOW")) std::fprintf(stderr, "start %d: %.2f ms\n", i, static_cast<double>(t) / 1e6);
    ::close(caller.fd);
    if (pid > 0 && !Reap(pid, 5)) Stop(pid);
  }

  // One whole call, answered as a caller would.
  std::string why;
  long doorRss = 0;
  {
    Peer caller;
    pid_t pid = -1;
    if (FirstByte(scratch, DoorArgs(scratch), pid, caller) < 0) why = "n/a (no first byte)";
    const char* steps[][2] = {{"Care to view", "Y"}, {"add to the Skrib?", "Y"}, {"Make your mark", "Bench was here\r"},
                              {"save this", "Y"}};
    for (const auto& step : steps) {
      if (!why.empty()) break;
      if (!caller.ReadUntil(step[0], 10)) why = std::string("n/a (no \"") + step[0] + "\")";
      else caller.Type(step[1]);
    }
    caller.Settle(3000);  // the closing remark, the credits and their pause
    ::close(caller.fd);
    rusage use{};
    int status = 0;
    if (pid > 0 && Reap(pid, 10, &status, &use)) doorRss = use.ru_maxrss;
    else Stop(pid);
    if (why.empty() && doorRss == 0) why = "n/a (the door did not end)";
  }

  Table t;
  t.title = "Start-up and memory: a call handed to the door on fd 3 over loopback (" + std::to_string(runs) +
            " starts; floor: a program that writes one byte)";
  const double fFirst = Percentile(floorTimes, 50);
  if (doorTimes.empty()) {
    t.Add("exec to the first byte at the caller", "n/a (no first byte)", Millis(fFirst), "below 5 ms", -1);
  } else {
    const double dFirst = Percentile(doorTimes, 50);
    t.Add("exec to the first byte, median", Millis(dFirst), Millis(fFirst), "below 5 ms", dFirst < 5e6);
    t.Add("exec to the first byte, fastest", Millis(Percentile(doorTimes, 0)), Millis(Percentile(floorTimes, 0)), "",
          -1);
    t.Add("exec to the first byte, slowest", Millis(Percentile(doorTimes, 100)), Millis(Percentile(floorTimes, 100)),
          "", -1);
  }
  if (!why.empty()) t.Add("peak resident memory, whole call", why, Megabytes(floorRss), "below 8 MB", -1);
  else t.Add("peak resident memory, whole call", Megabytes(doorRss), Megabytes(floorRss), "below 8 MB", doorRss < 8 * 1024);
  t.Print();
  return why.empty() && !doorTimes.empty() ? (t.missed ? 1 : 0) : 2;
}
