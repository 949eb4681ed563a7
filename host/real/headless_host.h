// The real host without a terminal: the screen stays in memory, no local keys, and
// diagnostics go to standard error.
#pragma once

#include "host/host.h"
#include "host/real/diagnostics.h"
#include "host/real/fd_waiter.h"
#include "host/real/wall_clock.h"

namespace host {

class HeadlessHost : public Host {
 public:
  int64_t NowMicros() override { return clock_.Now(); }
  int LookInterval() override { return kRealHostLookInterval; }
  bool KeyAvailable() override { return false; }
  uint8_t TakeKeyByte() override { return 0; }
  void WaitUntil(int64_t deadlineMicros) override;
  void Delay(int64_t micros) override { SleepMicros(micros); }
  void Present(const ScreenImage&) override {}
  void Beep() override {}
  bool HasTerminal() override { return false; }
  void Diagnostic(std::string_view cp437Line) override;
  MultitaskerAnswers Multitasker() override;
  bool RunShell(const std::string&) override { return false; }
  void WatchFd(int fd, bool watch) override { waiter_.Watch(fd, watch); }
  void Wake() override { waiter_.Wake(); }

 private:
  WallClock clock_;
  FdWaiter waiter_;
};

// The answers of a preemptive host: the enhanced-mode check says present, so the door
// gives its idle time back and the release blocks until something happens.
MultitaskerAnswers PreemptiveHostAnswers();

}  // namespace host
