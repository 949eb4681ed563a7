// A telnet caller that only negotiates (IAC DONT ECHO, IAC DO ECHO, as fast as the
// connection takes them) against the door on a loopback line: the door's processor share
// and peak resident memory over the storm, for a caller that reads nothing, one that
// reads a trickle (2 KB a second) and one that reads everything, beside the same door
// with a caller that sends nothing.
//
//   telnet_storm [--seconds N]     (default 10, per row)
#include <atomic>
#include <thread>

#include "harness.h"

namespace {

constexpr double kIdleGoalPercent = 1.0;  // reads nothing or a trickle: near idle
constexpr double kBusyGoalPercent = 5.0;  // reads everything: commands at the door's pace
constexpr long kMemoryGoalKb = 4 * 1024;  // above the quiet door's peak

long StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

pid_t StartTelnetDoor(const bench::Scratch& s, int port) {
  const std::string line = "listen:127.0.0.1:" + std::to_string(port) + ",telnet";
  return skribtest::StartChild({s.dir, {bench::Skrib(), "--headless", "--com1", line, "door.cfg"}});
}

struct Figures {
  bool measured = false;
  double cpuPercent = 0;
  long peakKb = 0;
};

// `readPerSecond`: bytes the caller reads a second; -1 everything, and no storm at all
// when `storm` is false.
Figures Measure(double seconds, bool storm, long readPerSecond) {
  Figures f;
  bench::Scratch s("telnet-storm");
  s.MakeRemoteCall();
  const int port = bench::FreePort();
  const pid_t door = StartTelnetDoor(s, port);
  const int fd = bench::Connect(port, door);
  if (fd < 0) {
    bench::Stop(door);
    return f;
  }
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    std::string toggles;
    while (toggles.size() < 60000) toggles += {'\xFF', '\xFE', 1, '\xFF', '\xFD', 1};
    size_t at = 0;
    while (storm && !stop) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      const ssize_t n = ::send(fd, toggles.data() + at, toggles.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return;
      if (n > 0) at = (at + static_cast<size_t>(n)) % 6;
    }
  });
  std::thread reader([&] {
    char buf[65536];
    while (!stop && readPerSecond != 0) {
      const size_t want = readPerSecond < 0 ? sizeof buf : static_cast<size_t>(readPerSecond / 20);
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) == 1 && ::recv(fd, buf, want, MSG_DONTWAIT) == 0) return;
      if (readPerSecond > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the start-up
  const long long cpu0 = bench::CpuNanos(door);
  const long long wall0 = bench::NowNanos();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const long long cpu1 = bench::CpuNanos(door);
  const long long wall1 = bench::NowNanos();
  f.peakKb = StatusKb(door, "VmHWM");
  f.measured = !bench::Gone(door) && f.peakKb > 0;
  f.cpuPercent = 100.0 * static_cast<double>(cpu1 - cpu0) / static_cast<double>(wall1 - wall0);
  stop = true;
  sender.join();
  reader.join();
  ::close(fd);
  bench::Stop(door);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--seconds") seconds = std::atof(argv[i + 1]);
  const Figures quiet = Measure(seconds, false, 0);
  if (!quiet.measured) {
    std::puts("telnet_storm: the door did not start");
    return 2;
  }
  bench::Table table;
  table.title = "A telnet caller that only negotiates, " + bench::Fmt("%.0f", seconds) +
                " s a row (floor: the same door, its caller silent)";
  bool unmeasured = false;
  const struct {
    const char* what;
    long readPerSecond;
    double goalPercent;
  } rows[] = {
      {"reads nothing", 0, kIdleGoalPercent},
      {"reads 2 KB/s", 2048, kIdleGoalPercent},
      {"reads everything", -1, kBusyGoalPercent},
  };
  for (const auto& row : rows) {
    const Figures f = Measure(seconds, true, row.readPerSecond);
    if (!f.measured) {
      unmeasured = true;
      table.Add(std::string(row.what) + ": CPU", "-", "-", "-", -1);
      continue;
    }
    table.Add(std::string(row.what) + ": CPU %", bench::Fmt("%.2f", f.cpuPercent), bench::Fmt("%.2f", quiet.cpuPercent),
              "<= " + bench::Fmt("%.0f", row.goalPercent), f.cpuPercent <= row.goalPercent);
    table.Add(std::string(row.what) + ": peak kB", std::to_string(f.peakKb), std::to_string(quiet.peakKb),
              "<= floor + " + std::to_string(kMemoryGoalKb), f.peakKb <= quiet.peakKb + kMemoryGoalKb);
  }
  table.Print();
  if (unmeasured) return 2;
  return table.missed ? 1 : 0;
}
