// A sysop watching a door through its screen socket (--spy): how long a key the watcher
// types takes to come back as a changed screen, and the processor time the door uses
// waiting with no watcher, one, and four watchers attached, beside a door without --spy.
//
//   spy_watch [--keys N] [--seconds N]     (defaults 500 and 10)
#include "bench/harness.h"
#include "host/spy/spy_protocol.h"

#include <sys/un.h>

namespace {

using namespace bench;

constexpr double kIdleLimitPercent = 0.1;
constexpr double kKeyGoalMicros = 20'000;  // under a tick's worth: the screen follows the key at once

struct Watcher {
  int fd = -1;
  host::spy::MessageReader reader;
  int screens = 0;

  bool Connect(const std::string& path, double seconds) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const auto giveUp = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < giveUp) {
      fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
      ::close(fd);
      fd = -1;
      ::usleep(10'000);
    }
    return false;
  }
  // Reads until `count` more screens have come, or `seconds` pass.
  bool AwaitScreens(int count, double seconds) {
    const int want = screens + count;
    const auto giveUp = Clock::now() + std::chrono::duration<double>(seconds);
    while (screens < want) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[65536];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
      host::spy::MessageReader::Message m;
      while (reader.Next(m))
        if (m.type == host::spy::kScreenMessage) ++screens;
    }
    return true;
  }
  void Send(const std::string& keys) const { (void)!::send(fd, keys.data(), keys.size(), MSG_NOSIGNAL); }
  void Drain() {
    char buf[65536];
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
  }
  ~Watcher() {
    if (fd >= 0) ::close(fd);
  }
};

pid_t StartSpiedDoor(const Scratch& s, const std::string& socket) {
  skribtest::DoorStart start{s.dir, {Skrib(), "--headless", "--spy", socket, "door.cfg", "/L"}};
  if (socket.empty()) start.argv = {Skrib(), "--headless", "door.cfg", "/L"};
  start.stderrFd = 2;
  return skribtest::StartChild(start);
}

double IdlePercent(pid_t door, double seconds) {
  const long long cpu0 = CpuNanos(door), wall0 = NowNanos();
  ::usleep(static_cast<useconds_t>(seconds * 1e6));
  return 100.0 * static_cast<double>(CpuNanos(door) - cpu0) / static_cast<double>(NowNanos() - wall0);
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 500;
  double seconds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--keys") == 0) keys = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  Table table;
  table.title = "spy_watch: a watcher on the door's screen socket (floor: the same door without --spy)";

  // The floor: the door at its logon prompt, no socket.
  Scratch plainDir("spy-plain");
  const pid_t plain = StartSpiedDoor(plainDir, "");
  ::usleep(500'000);
  const double floorIdle = IdlePercent(plain, seconds);
  Stop(plain);

  Scratch dir("spy");
  const std::string socket = dir.dir + "/door.sock";
  const pid_t door = StartSpiedDoor(dir, socket);
  Watcher w;
  if (!w.Connect(socket, 10) || !w.AwaitScreens(1, 10)) {
    std::fprintf(stderr, "spy_watch: the door offered no screen\n");
    Stop(door);
    return 1;
  }
  ::usleep(300'000);
  w.Drain();
  // A letter and a backspace by turns at the logon prompt: each key changes the screen.
  std::vector<long long> times;
  for (int i = 0; i < keys; ++i) {
    const long long sent = NowNanos();
    w.Send(i % 2 == 0 ? "x" : "\b");
    if (!w.AwaitScreens(1, 5)) break;
    times.push_back(NowNanos() - sent);
    ::usleep(1000);
  }
  const bool allKeys = static_cast<int>(times.size()) == keys;
  const double p50 = Percentile(times, 50) / 1000.0, p99 = Percentile(times, 99) / 1000.0;
  table.Add("key to screen, median", Fmt("%.0f us", p50), "-", "< 20 ms", allKeys ? (p50 < kKeyGoalMicros) : 0);
  table.Add("key to screen, 99th percentile", Fmt("%.0f us", p99), "-", "< 20 ms", allKeys ? (p99 < kKeyGoalMicros) : 0);

  const double oneWatcher = IdlePercent(door, seconds);
  std::vector<Watcher> more(3);
  for (Watcher& m : more) m.Connect(socket, 5);
  const double fourWatchers = IdlePercent(door, seconds);
  for (Watcher& m : more) {
    ::close(m.fd);
    m.fd = -1;
  }
  ::close(w.fd);
  w.fd = -1;
  const double noWatcher = IdlePercent(door, seconds);
  Stop(door);
  const std::string floor = Fmt("%.3f %%", floorIdle);
  table.Add("CPU waiting, no watcher", Fmt("%.3f %%", noWatcher), floor, "< 0.1 %", noWatcher < kIdleLimitPercent);
  table.Add("CPU waiting, one watcher", Fmt("%.3f %%", oneWatcher), floor, "< 0.1 %", oneWatcher < kIdleLimitPercent);
  table.Add("CPU waiting, four watchers", Fmt("%.3f %%", fourWatchers), floor, "< 0.1 %",
            fourWatchers < kIdleLimitPercent);
  table.Print();
  return table.missed ? 1 : 0;
}
