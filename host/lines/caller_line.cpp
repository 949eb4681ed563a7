#include "host/lines/caller_line.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "host/lines/line_config.h"
#include "host/lines/utf8_filter.h"

namespace host {
namespace {

std::string& TheCallerConfig() {
  static std::string config;
  return config;
}

volatile sig_atomic_t hangupSignalled = 0;

void OnHangup(int) { hangupSignalled = 1; }

bool SameTerminal(const std::string& device, int fd) {
  struct stat a {}, b {};
  if (::stat(device.c_str(), &a) != 0 || ::fstat(fd, &b) != 0) return false;
  return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// The backend as the UART sees it, with the caller's character set and the hang-up signal
// laid over it.
class FilteredLine : public Line {
 public:
  FilteredLine(std::unique_ptr<Line> inner, bool utf8) : inner_(std::move(inner)), utf8_(utf8) {}

  bool Open(Host& host, std::string& error) override { return inner_->Open(host, error); }
  void Close() override { inner_->Close(); }
  bool CanWrite() override { return inner_->CanWrite(); }
  size_t Room() override {
    const size_t room = inner_->Room();
    // A cp437 byte is up to three bytes of UTF-8; the backend's limit is a soft one.
    return utf8_ && room > 3 ? room / 3 : room;
  }
  void Write(uint8_t byte) override {
    if (!utf8_) {
      inner_->Write(byte);
      return;
    }
    std::string bytes;
    Utf8Filter::Encode(byte, bytes);
    for (char c : bytes) inner_->Write(static_cast<uint8_t>(c));
  }
  Line& Sender() override { return utf8_ ? *this : inner_->Sender(); }
  void Flush() override { inner_->Flush(); }
  size_t Available() override {
    if (!utf8_) return inner_->Available();
    Fill();
    return in_.size() - inPos_;
  }
  size_t Read(uint8_t* dest, size_t max) override {
    if (!utf8_) return inner_->Read(dest, max);
    Fill();
    size_t n = 0;
    while (n < max && inPos_ < in_.size()) dest[n++] = static_cast<uint8_t>(in_[inPos_++]);
    return n;
  }
  void SetModemControl(bool dtr, bool rts) override { inner_->SetModemControl(dtr, rts); }
  ModemStatus Status() override {
    ModemStatus s = inner_->Status();
    if (HangupSignalled()) s.dcd = s.dsr = false;
    // Input already translated still counts as carried, as the backends hold theirs.
    if (utf8_ && !s.dcd && !HangupSignalled() && inPos_ < in_.size()) s.dcd = s.dsr = true;
    if (utf8_ && !s.dcd) {
      std::string tail;
      decoder_.Finish(tail);
      in_ += tail;
    }
    return s;
  }
  void SetFormat(const LineSettings& settings) override { inner_->SetFormat(settings); }
  void Poll() override { inner_->Poll(); }
  int PollFd() const override { return inner_->PollFd(); }
  bool Settled() override {
    return !HangupSignalled() && (!utf8_ || inPos_ == in_.size()) && inner_->Settled();
  }

 private:
  // Take whatever the backend holds and translate it; partial sequences wait inside the
  // decoder for their next bytes.
  void Fill() {
    if (inPos_ == in_.size()) {
      in_.clear();
      inPos_ = 0;
    }
    uint8_t buf[1024];
    while (inner_->Available() > 0) {
      const size_t n = inner_->Read(buf, sizeof buf);
      if (n == 0) break;
      decoder_.Decode(buf, n, in_);
    }
  }

  std::unique_ptr<Line> inner_;
  bool utf8_;
  Utf8Filter decoder_;
  std::string in_;
  size_t inPos_ = 0;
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

bool CallerLineSharesTerminal() {
  LineConfig config;
  std::string error;
  if (TheCallerConfig().empty() || !ParseLineConfig(TheCallerConfig(), config, error)) return false;
  switch (config.kind) {
    case LineConfig::Kind::kStdio: return true;
    case LineConfig::Kind::kFd: return config.fd <= 2;
    case LineConfig::Kind::kTty: return SameTerminal(config.device, 0) || SameTerminal(config.device, 1);
    default: return false;
  }
}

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

bool HangupSignalled() { return hangupSignalled != 0; }

void ResetHangupSignal() { hangupSignalled = 0; }

std::unique_ptr<Line> FilterLine(std::unique_ptr<Line> inner, const LineConfig& config) {
  if (!inner) return inner;
  return std::make_unique<FilteredLine>(std::move(inner), config.utf8);
}

}  // namespace host
