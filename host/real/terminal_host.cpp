#include "host/real/terminal_host.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <vector>

#include "host/cp437.h"
#include "host/real/headless_host.h"
#include "host/real/run_and_wait.h"

namespace host {
namespace {

// How long after the wait found the terminal silent a key check trusts that, instead of
// reading again: the door checks for a key a few times on every timer tick it wakes for.
constexpr int64_t kQuietMicros = 2000;

// SIGWINCH only notes the change and wakes the wait; the redraw happens outside the handler.
volatile sig_atomic_t gResized = 0;
std::atomic<int> gResizeWakeFd{-1};
struct sigaction gOldWinch {};

void OnWindowChange(int) {
  const int saved = errno;
  gResized = 1;
  const int fd = gResizeWakeFd.load();
  const char b = 1;
  if (fd >= 0) (void)!::write(fd, &b, 1);
  errno = saved;
}

}  // namespace

std::unique_ptr<TerminalHost> TerminalHost::Open(int inputFd, int outputFd, const std::string& terminalType,
                                                 std::string& error) {
  std::unique_ptr<TerminalHost> host(new TerminalHost(inputFd, outputFd));
  // Installed before curses starts, so curses leaves SIGWINCH to us.
  gResizeWakeFd = host->waiter_.WakeWriteFd();
  struct sigaction winch {};
  winch.sa_handler = OnWindowChange;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &gOldWinch);
  if (!host->screen_.Open(inputFd, outputFd, terminalType, error)) return nullptr;  // the destructor restores
  return host;
}

TerminalHost::~TerminalHost() {
  Close();
  sigaction(SIGWINCH, &gOldWinch, nullptr);
  gResizeWakeFd = -1;
}

void TerminalHost::Close() {
  if (!screen_.IsOpen()) return;
  // A report the door also wrote on its screen (a run-time error) is in the picture left
  // behind: written below it again, the sysop would read it twice.
  std::vector<std::string> repeat;
  for (const std::string& line : messages_)
    if (!screen_.PictureShows(line)) repeat.push_back(line);
  screen_.Close();
  for (const std::string& line : repeat) WriteDiagnosticToStderr(line);
  messages_.clear();
}

size_t TerminalHost::ReadInput() {
  size_t total = 0;
  if (MonotonicNow() < quietUntil_) {  // the wait has just found nothing to read
    keys_.Settle(MonotonicNow());
    return 0;
  }
  char buf[256];
  while (inputOpen_) {
    const ssize_t n = ::read(inputFd_, buf, sizeof buf);
    if (n > 0) {
      keys_.Feed(std::string_view(buf, static_cast<size_t>(n)), MonotonicNow());
      total += static_cast<size_t>(n);
      if (static_cast<size_t>(n) < sizeof buf) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) inputOpen_ = false;  // EIO: the terminal is gone
    break;
  }
  keys_.Settle(MonotonicNow());
  return total;
}

void TerminalHost::TakeResize() {
  if (!gResized) return;
  gResized = 0;
  screen_.Resize();
}

bool TerminalHost::KeyAvailable() {
  if (!keys_.Available()) ReadInput();
  return keys_.Available();
}

uint8_t TerminalHost::TakeKeyByte() {
  if (!keys_.Available()) ReadInput();
  return keys_.Take();
}

void TerminalHost::WaitUntil(int64_t deadline) {
  for (;;) {
    TakeResize();
    if (KeyAvailable()) return;
    const int64_t now = NowMicros();
    if (deadline <= now) return;
    int64_t timeout = deadline == std::numeric_limits<int64_t>::max() ? deadline : deadline - now;
    const int64_t settle = keys_.SettleDeadline();
    if (settle != std::numeric_limits<int64_t>::max()) timeout = std::min(timeout, settle - MonotonicNow());
    const FdWaiter::Result r = waiter_.Wait(timeout, inputOpen_ ? inputFd_ : -1);
    if (r.input) {
      quietUntil_ = 0;
      // A hang-up with nothing left to read: stop polling it, or every wait would end at once.
      if (ReadInput() == 0 && r.hangUp) inputOpen_ = false;
    } else {
      quietUntil_ = MonotonicNow() + kQuietMicros;
    }
    if (r.woken) {
      TakeResize();
      return;
    }
  }
}

void TerminalHost::Present(const ScreenImage& screen) {
  TakeResize();
  last_ = screen;
  screen_.Present(screen);
}

bool TerminalHost::StderrIsTheTerminal() const {
  struct stat err {}, out{};
  return ::isatty(2) && ::fstat(2, &err) == 0 && ::fstat(outputFd_, &out) == 0 && err.st_rdev == out.st_rdev;
}

void TerminalHost::Diagnostic(std::string_view cp437Line) {
  // Written to standard error now it would scribble over the picture; so it is shown on the
  // bottom line, and goes to standard error when the terminal is given back, below the
  // picture. Standard error elsewhere (a log) gets it at once.
  if (!StderrIsTheTerminal()) {
    WriteDiagnosticToStderr(cp437Line);
    return;
  }
  screen_.ShowMessage(Cp437ToUtf8(cp437Line));
  messages_.emplace_back(cp437Line);
}

MultitaskerAnswers TerminalHost::Multitasker() { return PreemptiveHostAnswers(); }

bool TerminalHost::RunShell(const std::string& program) {
  if (last_.cells) screen_.Present(last_);  // what the door wrote since its last wait
  screen_.Suspend();
  const bool started = RunAndWait(program);
  screen_.Resume();
  return started;
}

}  // namespace host
