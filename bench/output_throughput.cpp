// How fast the door's output reaches a caller: a 1 MB ANSI title shown non-stop (N at the
// first page prompt) to a caller on a loopback line. Bytes per second at the caller, the
// door's CPU time per byte through the whole path (local interpreter, screen memory, UART
// model, line), and its write system calls per KB (a second run under strace -c); beside
// a plain sender that writes the same number of bytes to a loopback socket 4 KB a time.
// Each is the median of several calls: on a virtual machine two busy processes may share
// one physical core for a whole call, which halves what either gets done.
//
//   output_throughput [--megabytes N] [--calls N]     (defaults 1 and 5)
#include "bench/harness.h"

namespace {

using namespace bench;

struct Run {
  std::string why;  // not empty: no figures
  size_t bytes = 0;
  double seconds = 0;
  long long cpuNanos = 0;
  size_t sessionBytes = 0;
};

// One call: the title up to the first page prompt, N, then every byte up to the view
// prompt is timed; then N again and the credits to the end of the call.
Run CallForTitle(const Scratch& scratch, const std::vector<std::string>& wrapper) {
  Run run;
  const int port = FreePort();
  const pid_t door = StartRemoteDoor(scratch, port, wrapper);
  Peer caller;
  caller.fd = Connect(port, door, 20);
  if (caller.fd < 0) run.why = "n/a (no connection to the door)";
  else if (!caller.ReadUntil("<N>onstop", 20)) run.why = "n/a (no page prompt)";
  if (run.why.empty()) {
    const size_t before = caller.bytes;
    caller.output.clear();
    const long long cpu0 = CpuNanos(door);
    const long long t0 = NowNanos();
    caller.Type("N");
    // The title's end is near the view prompt; keep only a tail to search in.
    const std::string prompt = "Care to view";
    const auto end = Clock::now() + std::chrono::seconds(60);
    bool seen = false;
    while (!seen && Clock::now() < end) {
      pollfd p{caller.fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      if (!caller.Take()) break;
      seen = caller.output.find(prompt) != std::string::npos;
      if (!seen && caller.output.size() > 4096) caller.output.erase(0, caller.output.size() - prompt.size());
    }
    run.seconds = static_cast<double>(NowNanos() - t0) / 1e9;
    run.cpuNanos = CpuNanos(door) - cpu0;
    run.bytes = caller.bytes - before;
    if (!seen) run.why = "n/a (the title did not end)";
  }
  if (caller.fd >= 0) {
    caller.Type("N");
    caller.Settle(3000);  // the credits and their pause, then the door hangs up
    run.sessionBytes = caller.bytes;
    ::close(caller.fd);
  }
  if (!Reap(door, 10)) Stop(door);
  return run;
}

// The floor: `bytes` written to a loopback socket 4 KB a time by a process of its own.
Run PlainSender(size_t bytes) {
  Run run;
  int port = 0;
  const int listener = Listen(port);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int c = ::accept(listener, nullptr, nullptr);
    char go;
    if (::read(c, &go, 1) != 1) ::_exit(1);
    static char block[4096];
    std::memset(block, 'x', sizeof block);
    size_t sent = 0;
    while (sent < bytes) {
      const ssize_t n = ::write(c, block, std::min(sizeof block, bytes - sent));
      if (n <= 0) ::_exit(1);
      sent += static_cast<size_t>(n);
    }
    ::close(c);
    ::_exit(0);
  }
  ::close(listener);
  Peer caller;
  caller.answerProbe = false;
  caller.fd = Connect(port, pid);
  const long long cpu0 = CpuNanos(pid);
  const long long t0 = NowNanos();
  caller.Type("g");
  while (caller.bytes < bytes) {
    caller.output.clear();
    if (!caller.Take()) break;
  }
  run.seconds = static_cast<double>(NowNanos() - t0) / 1e9;
  run.cpuNanos = CpuNanos(pid) - cpu0;
  run.bytes = caller.bytes;
  run.sessionBytes = caller.bytes;
  ::close(caller.fd);
  Reap(pid, 5);
  return run;
}

// The call of median throughput (the first that failed, if one did).
Run Median(std::vector<Run> runs) {
  for (const Run& r : runs)
    if (!r.why.empty()) return r;
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.bytes / a.seconds < b.bytes / b.seconds; });
  return runs[runs.size() / 2];
}

// Write system calls the door made over a whole call, counted by strace -c; -1: none.
long long CountWrites(const Scratch& scratch, size_t& sessionBytes) {
  const std::string report = scratch.dir + "/strace.out";
  const Run run = CallForTitle(scratch, {"strace", "-f", "-c", "-e", "trace=write,writev,sendto,sendmsg", "-o", report});
  sessionBytes = run.sessionBytes;
  if (!run.why.empty()) return -1;
  std::ifstream in(report);
  long long total = -1;
  for (std::string line; std::getline(in, line);) {
    // "% time seconds usecs/call calls errors syscall", the last row "total"
    std::istringstream f(line);
    std::vector<std::string> w;
    for (std::string s; f >> s;) w.push_back(s);
    if (w.size() >= 5 && w.back() == "total") total = std::atoll(w[3].c_str());
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 1;
  int calls = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) {
      megabytes = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) {
      calls = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: output_throughput [--megabytes N] [--calls N]\n");
      return 2;
    }
  }
  if (megabytes <= 0 || calls < 1 || ::access(Skrib().c_str(), X_OK) != 0) {
    std::fprintf(stderr, "output_throughput: needs a size and a number of calls above 0 and %s built\n",
                 Skrib().c_str());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);

  Scratch scratch("output");
  scratch.MakeRemoteCall();
  const std::string title = MakeTitle(static_cast<size_t>(megabytes * 1024 * 1024));
  scratch.Write("title.ans", title);
  std::vector<Run> doorRuns, plainRuns;
  (void)CallForTitle(scratch, {});  // a first call to warm the caches and the clock rate, not counted
  for (int i = 0; i < calls; ++i) {
    doorRuns.push_back(CallForTitle(scratch, {}));
    if (!doorRuns.back().why.empty()) break;
  }
  for (int i = 0; i < calls; ++i)
    plainRuns.push_back(PlainSender(doorRuns.back().why.empty() ? doorRuns.back().bytes : title.size()));
  const Run door = Median(doorRuns);
  const Run plain = Median(plainRuns);

  // Writes of the title alone: a whole call less a call whose title is a page and a bit.
  size_t tracedBytes = 0, smallBytes = 0;
  const bool haveStrace = HaveTool("strace");
  const long long writes = haveStrace ? CountWrites(scratch, tracedBytes) : -1;
  scratch.Write("title.ans", MakeTitle(3000));  // just past the first page
  const long long smallWrites = haveStrace ? CountWrites(scratch, smallBytes) : -1;

  Table t;
  t.title = "Output: a " + Fmt("%.1f", static_cast<double>(title.size()) / 1048576.0) +
            " MB ANSI title shown non-stop to a caller over loopback, median of " + std::to_string(doorRuns.size()) +
            " calls (floor: a plain sender, 4 KB writes)";
  const double mbps = plain.bytes / plain.seconds / 1e6;
  const std::string floorRate = Fmt("%.1f MB/s", mbps);
  const std::string floorCpu = Fmt("%.2f ns", static_cast<double>(plain.cpuNanos) / static_cast<double>(plain.bytes));
  const std::string floorWrites = Fmt("%.3f", 1024.0 / 4096.0);
  if (!door.why.empty()) {
    t.Add("throughput at the caller", door.why, floorRate, "at least 50 MB/s", -1);
    t.Add("door CPU per byte", door.why, floorCpu, "", -1);
  } else {
    const double rate = static_cast<double>(door.bytes) / door.seconds / 1e6;
    t.Add("bytes of the title at the caller", std::to_string(door.bytes), std::to_string(plain.bytes), "", -1);
    t.Add("throughput at the caller", Fmt("%.1f MB/s", rate), floorRate, "at least 50 MB/s", rate >= 50);
    double slowest = 1e18, fastest = 0;
    for (const Run& r : doorRuns) {
      slowest = std::min(slowest, static_cast<double>(r.bytes) / r.seconds / 1e6);
      fastest = std::max(fastest, static_cast<double>(r.bytes) / r.seconds / 1e6);
    }
    t.Add("slowest and fastest call", Fmt("%.1f", slowest) + " to " + Fmt("%.1f MB/s", fastest), "", "", -1);
    t.Add("door CPU per byte", Fmt("%.2f ns", static_cast<double>(door.cpuNanos) / static_cast<double>(door.bytes)),
          floorCpu, "", -1);
  }
  if (!haveStrace) {
    t.Add("write calls per KB, whole call", "n/a (tool missing: strace)", floorWrites, "at most 0.25 (1 per 4 KB)", -1);
  } else if (writes < 0 || tracedBytes == 0) {
    t.Add("write calls per KB, whole call", "n/a (strace run failed)", floorWrites, "at most 0.25 (1 per 4 KB)", -1);
  } else {
    const double perKb = static_cast<double>(writes) / (static_cast<double>(tracedBytes) / 1024.0);
    t.Add("write calls per KB, whole call", Fmt("%.3f", perKb) + " (" + std::to_string(writes) + " calls)",
          floorWrites, "", -1);
    if (smallWrites >= 0 && tracedBytes > smallBytes) {
      const double titlePerKb =
          static_cast<double>(writes - smallWrites) / (static_cast<double>(tracedBytes - smallBytes) / 1024.0);
      t.Add("write calls per KB of the title", Fmt("%.3f", titlePerKb) + " (" + std::to_string(writes - smallWrites) +
            " calls)", floorWrites, "at most 0.25 (1 per 4 KB)",
            static_cast<double>(writes - smallWrites) <= static_cast<double>(tracedBytes - smallBytes) / 4096.0 + 1);
    }
  }
  t.Print();
  return door.why.empty() ? (t.missed ? 1 : 0) : 2;
}
