#include "host/lines/caller_line.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <atomic>
#include <csignal>
#include <cstring>

#include "host/lines/line_config.h"
#include "host/lines/charset_layer.h"
#include "host/real/fd_waiter.h"

namespace host {
namespace {

std::string& TheCallerConfig() {
  static std::string config;
  return config;
}

volatile sig_atomic_t hangupSignalled = 0;

#ifndef _WIN32
void OnHangup(int) {
  hangupSignalled = 1;
  FdWaiter::WakeFromSignal();  // a wait with no deadline (a local logon's name prompt) ends too
}
#endif

bool unclaimedTerminal = false;

#ifdef _WIN32
// On Windows a COM port or a socket handle is never the console the door was started on.
bool SameFile(int fdA, int fdB) { return fdA == fdB; }
bool DeviceIsFile(const std::string&, int) { return false; }
#else
// One file seen twice: a device by its number (a pty reached by another path is still
// that pty), anything else (a pipe, a socket) by its inode.
bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) || S_ISCHR(b.st_mode)) return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFile(int fdA, int fdB) {
  struct stat a {}, b {};
  return ::fstat(fdA, &a) == 0 && ::fstat(fdB, &b) == 0 && SameFile(a, b);
}

bool DeviceIsFile(const std::string& device, int fd) {
  struct stat a {}, b {};
  if (::stat(device.c_str(), &a) != 0 || ::fstat(fd, &b) != 0) return false;
  // /dev/tty is whatever terminal controls the process: the one the door was started on.
  if (S_ISCHR(a.st_mode) && major(a.st_rdev) == 5 && minor(a.st_rdev) == 0) return ::isatty(fd) != 0;
  return SameFile(a, b);
}
#endif

// The backend as the UART sees it, with the caller's character set (charset_layer.h)
// and the hang-up signal laid over it.
class FilteredLine : public Line {
 public:
  explicit FilteredLine(std::unique_ptr<Line> inner) : inner_(std::move(inner)) {}

  bool Open(Host& host, std::string& error) override { return inner_->Open(host, error); }
  void Close() override { inner_->Close(); }
  bool CanWrite() override { return inner_->CanWrite(); }
  size_t Room() override { return inner_->Room(); }
  void Write(uint8_t byte) override { inner_->Write(byte); }
  void WriteBytes(const uint8_t* bytes, size_t count) override { inner_->WriteBytes(bytes, count); }
  Line& Sender() override { return inner_->Sender(); }
  void Flush() override { inner_->Flush(); }
  size_t Available() override { return inner_->Available(); }
  size_t Read(uint8_t* dest, size_t max) override { return inner_->Read(dest, max); }
  void SetModemControl(bool dtr, bool rts) override { inner_->SetModemControl(dtr, rts); }
  ModemStatus Status() override {
    ModemStatus s = inner_->Status();
    if (HangupSignalled()) s.dcd = s.dsr = false;
    return s;
  }
  void SetFormat(const LineSettings& settings) override { inner_->SetFormat(settings); }
  void Poll() override { inner_->Poll(); }
  int PollFd() const override { return inner_->PollFd(); }
  bool Settled() override { return !HangupSignalled() && inner_->Settled(); }

 private:
  std::unique_ptr<Line> inner_;
};

}  // namespace

bool ConfigureCallerLine(const std::string& config, std::string& error) {
  LineConfig parsed;
  if (!ParseLineConfig(config, parsed, error)) return false;
  TheCallerConfig() = config;
  return true;
}

std::string CallerLineConfig() { return TheCallerConfig(); }

void ResetCallerLine() { TheCallerConfig().clear(); }

bool LineIsOnDescriptor(const LineConfig& config, int fd) {
  switch (config.kind) {
    case LineConfig::Kind::kStdio: return fd <= 1 || SameFile(fd, 0) || SameFile(fd, 1);
    case LineConfig::Kind::kFd: return config.fd == fd || SameFile(config.fd, fd);
    case LineConfig::Kind::kTty: return DeviceIsFile(config.device, fd);
    default: return false;
  }
}

bool LineSharesTerminal(const std::string& text) {
  LineConfig config;
  std::string error;
  if (text.empty() || !ParseLineConfig(text, config, error)) return false;
  if (config.kind == LineConfig::Kind::kFd && config.fd <= 2) return true;
  return LineIsOnDescriptor(config, 0) || LineIsOnDescriptor(config, 1) || LineIsOnDescriptor(config, 2);
}

bool LineReachesStderr(const std::string& text) {
  LineConfig config;
  std::string error;
  return !text.empty() && ParseLineConfig(text, config, error) && LineIsOnDescriptor(config, 2);
}

bool StderrIsStandardInOrOut() { return SameFile(2, 0) || SameFile(2, 1); }

bool CallerLineSharesTerminal() { return LineSharesTerminal(TheCallerConfig()); }

void SetTerminalUnclaimed(bool unclaimed) { unclaimedTerminal = unclaimed; }

bool TerminalUnclaimed() { return unclaimedTerminal; }

#ifndef _WIN32  // the Windows forms are in host/win/win_caller_line.cpp
bool IsConnectedStreamSocket(int fd) {
  if (fd < 0 || ::fcntl(fd, F_GETFD) < 0) return false;
  int type = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return false;
  sockaddr_storage peer{};
  socklen_t peerLen = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0;
}

void KeepDescriptorFromChildren(const std::string& text) {
  LineConfig config;
  std::string error;
  if (!ParseLineConfig(text, config, error) || config.kind != LineConfig::Kind::kFd || config.fd <= 2) return;
  const int flags = ::fcntl(config.fd, F_GETFD);
  if (flags >= 0) ::fcntl(config.fd, F_SETFD, flags | FD_CLOEXEC);  // this descriptor only, not the BBS's
}

void CatchHangupSignal() {
  struct sigaction sa {};
  sa.sa_handler = &OnHangup;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGHUP, &sa, nullptr);  // no SA_RESTART: a blocking wait returns at once
}
#endif

bool HangupSignalled() { return hangupSignalled != 0; }

void ResetHangupSignal() { hangupSignalled = 0; }

std::unique_ptr<Line> FilterLine(std::unique_ptr<Line> inner, const LineConfig& config) {
  if (!inner) return inner;
  return std::make_unique<FilteredLine>(CharsetLine(std::move(inner), config.charset));
}

}  // namespace host
