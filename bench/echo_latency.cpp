// How long a caller's keystroke takes to come back as its echo: a caller on a loopback
// line types into the board's add-entry line, a letter and a backspace by turns, and times
// each byte from its send to its echo; beside a minimal echo server on the same loopback.
//
//   echo_latency [--keys N]     (default 2000)
#include "bench/harness.h"

namespace {

using namespace bench;

// A key a millisecond at most: a 38400 bps line carries one every 260 us, and the door's
// UART paces what it receives to the line's rate, so faster typing would time the rate.
constexpr long long kKeyGapNanos = 1'000'000;

// Types `keys` keystrokes one at a time; each one's round trip in nanoseconds.
bool TimeKeys(Peer& caller, int keys, std::vector<long long>& times) {
  long long last = 0;
  for (int i = 0; i < keys; ++i) {
    const char key = (i % 2 == 0) ? 'x' : '\b';
    caller.output.clear();
    if (const long long wait = last + kKeyGapNanos - NowNanos(); wait > 0) {
      const timespec pause{0, static_cast<long>(wait)};
      ::nanosleep(&pause, nullptr);
    }
    const long long sent = NowNanos();
    last = sent;
    caller.Type(std::string(1, key));
    if (!caller.ReadUntil(std::string(1, key), 5)) return false;
    times.push_back(NowNanos() - sent);
  }
  return true;
}

std::string Micros(double nanos) { return Fmt("%.1f us", nanos / 1000.0); }

}  // namespace

int main(int argc, char** argv) {
  int keys = 2000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) {
      keys = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: echo_latency [--keys N]\n");
      return 2;
    }
  }
  if (keys < 2 || ::access(Skrib().c_str(), X_OK) != 0) {
    std::fprintf(stderr, "echo_latency: needs --keys of 2 or more and %s built\n", Skrib().c_str());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);

  // The floor: the same keystrokes against a server that only echoes.
  int echoPort = 0;
  const pid_t echoPid = StartEchoServer(echoPort);
  Peer echo;
  echo.answerProbe = false;
  echo.fd = Connect(echoPort, echoPid);
  std::vector<long long> floorTimes;
  const bool floorOk = echo.fd >= 0 && TimeKeys(echo, keys, floorTimes);
  ::close(echo.fd);
  Stop(echoPid);

  // The door: a caller at the add-entry line of the sample board.
  Scratch scratch("echo");
  scratch.MakeRemoteCall();
  const int port = FreePort();
  const pid_t door = StartRemoteDoor(scratch, port);
  Peer caller;
  caller.fd = Connect(port, door);
  std::string why;
  if (caller.fd < 0) why = "n/a (no connection to the door)";
  else if (!caller.ReadUntil("Care to view")) why = "n/a (no view prompt)";
  if (why.empty()) {
    caller.Type("Y");
    if (!caller.ReadUntil("add to the Skrib?")) why = "n/a (no add prompt)";
  }
  if (why.empty()) {
    caller.Type("Y");
    if (!caller.ReadUntil("Make your mark")) why = "n/a (no add-entry line)";
    caller.Settle(100);  // the ruled line and the colour before the line opens
  }
  std::vector<long long> doorTimes;
  if (why.empty() && !TimeKeys(caller, keys, doorTimes)) why = "n/a (an echo did not come back)";
  if (caller.fd >= 0) {
    caller.Type("\r");
    caller.ReadUntil("save this", 2);
    caller.Type("N");
    caller.ReadUntil("project", 2);
    ::close(caller.fd);
  }
  if (!Reap(door, 5)) Stop(door);

  Table t;
  t.title = "Echo latency: " + std::to_string(keys) + " keystrokes into the add-entry line over loopback" +
            " (floor: a minimal echo server)";
  const double fMed = Percentile(floorTimes, 50), fP99 = Percentile(floorTimes, 99);
  const std::string fMedS = floorOk ? Micros(fMed) : "n/a", fP99S = floorOk ? Micros(fP99) : "n/a";
  if (!why.empty()) {
    t.Add("median", why, fMedS, "within 2x of the floor", -1);
    t.Add("99th percentile", why, fP99S, "below 1 ms", -1);
  } else {
    const double dMed = Percentile(doorTimes, 50), dP99 = Percentile(doorTimes, 99);
    t.Add("median", Micros(dMed), fMedS, "within 2x of the floor", floorOk ? (dMed <= 2 * fMed) : -1);
    t.Add("99th percentile", Micros(dP99), fP99S, "within 2x of the floor", floorOk ? (dP99 <= 2 * fP99) : -1);
    t.Add("99th percentile", Micros(dP99), fP99S, "below 1 ms", dP99 < 1e6);
    const long slow = std::count_if(doorTimes.begin(), doorTimes.end(), [](long long n) { return n >= 1'000'000; });
    t.Add("keystrokes of 1 ms or more", std::to_string(slow),
          std::to_string(std::count_if(floorTimes.begin(), floorTimes.end(), [](long long n) { return n >= 1'000'000; })),
          "", -1);
    t.Add("slowest", Micros(Percentile(doorTimes, 100)), floorOk ? Micros(Percentile(floorTimes, 100)) : "n/a",
          "", -1);
  }
  t.Print();
  return why.empty() ? (t.missed ? 1 : 0) : 2;
}
