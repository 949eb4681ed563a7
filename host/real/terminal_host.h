// The real host with the sysop at a terminal: the screen drawn through curses, keys read
// from the terminal and decoded to BIOS key bytes, the shell run with the terminal handed
// over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/real/fd_waiter.h"
#include "host/real/key_decoder.h"
#include "host/real/terminal_screen.h"
#include "host/real/wall_clock.h"

namespace host {

class TerminalHost : public Host {
 public:
  // Null, with the reason, when the terminal cannot be driven.
  static std::unique_ptr<TerminalHost> Open(int inputFd, int outputFd, const std::string& terminalType,
                                            std::string& error);
  ~TerminalHost() override;

  // Ends curses; the last picture stays on the terminal.
  void Close();

  int64_t NowMicros() override { return clock_.Now(); }
  int LookInterval() override { return kRealHostLookInterval; }
  bool KeyAvailable() override;
  uint8_t TakeKeyByte() override;
  void WaitUntil(int64_t deadlineMicros) override;
  void Delay(int64_t micros) override { SleepMicros(micros); }
  void Present(const ScreenImage& screen) override;
  void Beep() override { screen_.Beep(); }
  bool HasTerminal() override { return true; }
  void Diagnostic(std::string_view cp437Line) override;
  MultitaskerAnswers Multitasker() override;
  bool RunShell(const std::string& program) override;
  void WatchFd(int fd, bool watch) override { waiter_.Watch(fd, watch); }
  void Wake() override { waiter_.Wake(); }

 private:
  TerminalHost(int inputFd, int outputFd) : inputFd_(inputFd), outputFd_(outputFd) {}
  // Takes in what the terminal sent; the number of bytes.
  size_t ReadInput();
  void TakeResize();
  bool StderrIsTheTerminal() const;

  int inputFd_;
  int outputFd_;
  bool inputOpen_ = true;
  int64_t quietUntil_ = 0;  // monotonic: no read needed before then
  WallClock clock_;
  FdWaiter waiter_;
  KeyDecoder keys_;
  TerminalScreen screen_;
  ScreenImage last_;
  std::vector<std::string> messages_;  // for standard error once the terminal is given back
};

}  // namespace host
