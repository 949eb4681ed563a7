#include "host/real/real_host.h"

#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "host/cp437.h"

namespace host {
namespace {

// Local time of day at start, then the monotonic clock from there, so a clock change
// by the system does not disturb the door's intervals.
class HeadlessHost : public Host {
 public:
  HeadlessHost() {
    timespec wall{}, mono{};
    clock_gettime(CLOCK_REALTIME, &wall);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    tm local{};
    localtime_r(&wall.tv_sec, &local);
    const int64_t sinceMidnight =
        ((local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec) * 1'000'000LL) + wall.tv_nsec / 1000;
    base_ = sinceMidnight - (mono.tv_sec * 1'000'000LL + mono.tv_nsec / 1000);
  }
  int64_t NowMicros() override {
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    return base_ + mono.tv_sec * 1'000'000LL + mono.tv_nsec / 1000;
  }
  bool KeyAvailable() override { return false; }
  uint8_t TakeKeyByte() override { return 0; }
  void WaitUntil(int64_t deadline) override {
    const int64_t now = NowMicros();
    if (deadline <= now) return;
    std::vector<pollfd> fds;
    for (int fd : watched_) fds.push_back({fd, POLLIN, 0});
    int64_t ms = (deadline - now + 999) / 1000;
    if (ms > 1000) ms = 1000;
    ::poll(fds.data(), fds.size(), static_cast<int>(ms));
  }
  void Delay(int64_t micros) override {
    if (micros > 0) ::usleep(static_cast<useconds_t>(micros));
  }
  void Present(const ScreenImage&) override {}
  void Beep() override {}
  bool HasTerminal() override { return false; }
  void Diagnostic(std::string_view line) override {
    const std::string text = Cp437ToUtf8(line) + "\n";
    (void)!::write(2, text.data(), text.size());
  }
  MultitaskerAnswers Multitasker() override {
    MultitaskerAnswers a;
    a.windowsCheckAl = 4;  // a preemptive host: idle waits are given back
    return a;
  }
  bool RunShell(const std::string&) override { return false; }
  void WatchFd(int fd, bool watch) override {
    if (watch) watched_.insert(fd); else watched_.erase(fd);
  }

 private:
  int64_t base_ = 0;
  std::set<int> watched_;
};

}  // namespace

std::unique_ptr<Host> CreateRealHost(const RealHostOptions&) { return std::make_unique<HeadlessHost>(); }
void ShutdownRealHost(Host&) {}

}  // namespace host
