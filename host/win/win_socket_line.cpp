// The caller's socket on Windows: fd:N (a socket handle the BBS let the door inherit,
// DOOR32.SYS comm type 2), tcp:HOST:PORT and listen:[HOST:]PORT; and stdio, the caller on
// the door's standard input and output (pipes), moved the same way with ReadFile and
// WriteFile.
//
// Two threads of the line's own move the bytes with blocking calls, so the door's thread
// never blocks on the caller and never polls: the reader wakes the host's wait when bytes
// or a hang-up arrive, the writer sends what the door has collected. The door's side sees
// a buffer of one burst (CTS drops while it is full) and the stall rule as on Linux.
//
// Telnet (",telnet", and DOOR32.SYS's raw telnet socket) is the shared codec on
// libtelnet, which Debian builds for Linux only: until the Windows build has a libtelnet,
// a telnet line is refused as it opens, with the reason, rather than run without telnet
// (the caller's IAC bytes would reach the door, and the door's 255s would be commands).
//
// An inherited handle under wine: its Winsock does not know a socket that the parent
// process created, so send and getsockopt on it fail with WSAENOTSOCK, while recv,
// ReadFile and WriteFile on the same handle work. The writer falls back to WriteFile on
// that error, so the line works on Windows (Winsock throughout) and under wine alike.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/host.h"
#include "host/lines/line_config.h"
#include "host/real/wall_clock.h"
#include "host/win/line_events.h"

namespace host {
namespace {

constexpr size_t kOutputBuffer = 4096;          // one burst; CTS drops while it is full
constexpr size_t kInputHoldLimit = 64 * 1024;   // beyond this the reader waits for the door
constexpr int64_t kFinalFlushMicros = 3'000'000;
constexpr int kKeyCheckMillis = 200;
constexpr uint8_t kEscape = 27;

void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

std::string WinsockError(int code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = "error " + std::to_string(code);
  if (text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string message(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, message.data(), n, nullptr, nullptr);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
      message.pop_back();
    out = message + " (" + std::to_string(code) + ")";
    LocalFree(text);
  }
  return out;
}

// What the two threads and the door share. Held by a shared pointer, so that a thread
// still blocked in recv when the line goes (a BBS's socket is not closed by the door)
// touches nothing freed.
struct Shared {
  Shared() : event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Shared() { CloseHandle(event); }
  HANDLE event;              // set by the threads: the host's wait ends (line_events.h)
  std::mutex mutex;
  std::condition_variable changed;
  SOCKET socket = INVALID_SOCKET;
  // stdio: the two pipe handles in place of the socket.
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  std::string in;            // received, not yet taken by the door
  std::string out;           // the door's bytes on their way
  bool inputEnded = false;   // recv said the far side is gone
  bool broken = false;       // writes fail: output is dropped
  bool stopping = false;     // the line is going: the writer sends what is left and ends
  bool writerDone = false;
  uint64_t bursts = 0;       // sent whole by the writer so far
};

void ReaderLoop(std::shared_ptr<Shared> s) {
  char buf[4096];
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(s->mutex);
      s->changed.wait(lock, [&] { return s->stopping || s->in.size() < kInputHoldLimit; });
      if (s->stopping) return;
    }
    int n = -1;
    if (s->input) {
      DWORD got = 0;
      n = ReadFile(s->input, buf, sizeof buf, &got, nullptr) ? static_cast<int>(got) : -1;  // 0: the end
    } else {
      n = recv(s->socket, buf, sizeof buf, 0);
    }
    std::lock_guard<std::mutex> lock(s->mutex);
    if (n > 0) {
      s->in.append(buf, static_cast<size_t>(n));
    } else {
      s->inputEnded = true;  // an orderly end (0) or a reset
    }
    SetEvent(s->event);
    if (n <= 0) return;
  }
}

// send, or WriteFile where Winsock does not know the handle (see the top of the file).
bool SendAll(SOCKET socket, const char* data, size_t size, bool& useWriteFile) {
  while (size > 0) {
    const int chunk = static_cast<int>(std::min<size_t>(size, 64 * 1024));
    int put = -1;
    if (!useWriteFile) {
      put = send(socket, data, chunk, 0);
      if (put < 0 && WSAGetLastError() == WSAENOTSOCK) useWriteFile = true;
    }
    if (useWriteFile) {
      DWORD written = 0;
      put = WriteFile(reinterpret_cast<HANDLE>(socket), data, static_cast<DWORD>(chunk), &written, nullptr)
                ? static_cast<int>(written)
                : -1;
    }
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

void WriterLoop(std::shared_ptr<Shared> s) {
  bool useWriteFile = false;
  std::unique_lock<std::mutex> lock(s->mutex);
  for (;;) {
    s->changed.wait(lock, [&] { return s->stopping || (!s->out.empty() && !s->broken); });
    if (s->out.empty() || s->broken) break;  // stopping with nothing left to send
    std::string burst;
    burst.swap(s->out);
    lock.unlock();
    if (s->output) useWriteFile = true;
    const SOCKET to = s->output ? reinterpret_cast<SOCKET>(s->output) : s->socket;
    const bool ok = SendAll(to, burst.data(), burst.size(), useWriteFile);
    lock.lock();
    ++s->bursts;
    if (!ok) {
      s->broken = true;
      s->out.clear();
      s->inputEnded = true;
    }
    s->changed.notify_all();
    SetEvent(s->event);
  }
  s->writerDone = true;
  s->changed.notify_all();
}

class WinSocketLine : public Line {
 public:
  explicit WinSocketLine(const LineConfig& config) : config_(config), shared_(std::make_shared<Shared>()) {
    stallMicros_ = config.stallSeconds * 1'000'000LL;
  }
  ~WinSocketLine() override { Close(); }

  bool Open(Host& host, std::string& error) override {
    if (config_.telnet) {
      error = config_.text + ": telnet is not available in the Windows build yet (it needs libtelnet)";
      return false;
    }
    StartWinsock();
    SOCKET socket = INVALID_SOCKET;
    bool own = true;
    switch (config_.kind) {
      case LineConfig::Kind::kFd:
        socket = static_cast<SOCKET>(config_.fd);
        own = false;  // the BBS's: not closed by the door
        if (!HandleIsOpen(socket)) {
          error = "handle " + std::to_string(config_.fd) + " is not open";
          return false;
        }
        break;
      case LineConfig::Kind::kTcp:
        if (!Connect(socket, error)) return false;
        break;
      case LineConfig::Kind::kListen:
        if (!Accept(host, socket, error)) return false;
        break;
      case LineConfig::Kind::kStdio:
        shared_->input = GetStdHandle(STD_INPUT_HANDLE);
        shared_->output = GetStdHandle(STD_OUTPUT_HANDLE);
        own = false;
        if (!shared_->input || shared_->input == INVALID_HANDLE_VALUE || !shared_->output ||
            shared_->output == INVALID_HANDLE_VALUE) {
          error = "there is no standard input or output";
          return false;
        }
        break;
      default:
        error = config_.text + ": not a socket line";
        return false;
    }
    ownSocket_ = own;
    host_ = &host;
    shared_->socket = socket;
    WatchLineEvent(shared_->event, true);
    reader_ = std::thread(ReaderLoop, shared_);
    writer_ = std::thread(WriterLoop, shared_);
    Flush();
    open_ = true;
    return true;
  }

  void Close() override {
    if (!open_) return;
    open_ = false;
    {
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->out.append(pending_);
      pending_.clear();
      shared_->stopping = true;
      shared_->changed.notify_all();
      // What the door wrote last goes out, for a while at most.
      shared_->changed.wait_for(lock, std::chrono::microseconds(kFinalFlushMicros), [&] { return shared_->writerDone; });
    }
    WatchLineEvent(shared_->event, false);
    if (writer_.joinable()) writer_.detach();
    if (ownSocket_ && SocketKind()) {
      shutdown(shared_->socket, SD_BOTH);
      closesocket(shared_->socket);  // ends the reader's recv
    }
    if (reader_.joinable()) reader_.detach();
  }

  bool CanWrite() override { return Room() > 0; }
  size_t Room() override {
    if (Broken()) return kOutputBuffer;  // taken and dropped
    const size_t held = Held();
    if (held >= kOutputBuffer) return 0;
    return kOutputBuffer - held;
  }
  void Write(uint8_t byte) override {
    pending_.push_back(static_cast<char>(byte));
    if (pending_.size() >= kOutputBuffer) Flush();
  }
  void Flush() override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->broken) {
      pending_.clear();
      return;
    }
    if (pending_.empty()) return;
    shared_->out.append(pending_);
    pending_.clear();
    shared_->changed.notify_all();
  }
  size_t Available() override {
    TakeInput();
    return in_.size() - inPos_;
  }
  size_t Read(uint8_t* dest, size_t max) override {
    TakeInput();
    size_t n = 0;
    while (n < max && inPos_ < in_.size()) dest[n++] = static_cast<uint8_t>(in_[inPos_++]);
    if (inPos_ == in_.size()) {
      in_.clear();
      inPos_ = 0;
    }
    return n;
  }
  void SetModemControl(bool, bool) override {}
  ModemStatus Status() override {
    TakeInput();
    WatchStall();
    ModemStatus s;
    s.dcd = !(InputEnded() && inPos_ == in_.size());
    s.dsr = s.dcd;
    s.cts = Broken() || Held() < kOutputBuffer;
    return s;
  }
  void Poll() override {
    TakeInput();
    WatchStall();
  }

 private:
  bool SocketKind() const { return config_.kind != LineConfig::Kind::kStdio; }

  static bool HandleIsOpen(SOCKET socket) {
    DWORD flags = 0;
    return GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags) != 0;
  }

  bool Connect(SOCKET& socket, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(config_.address.c_str(), config_.port.c_str(), &hints, &found); rc != 0) {
      error = "cannot resolve " + config_.address + ": " + WinsockError(rc);
      return false;
    }
    int last = 0;
    for (addrinfo* a = found; a; a = a->ai_next) {
      // WSA_FLAG_NO_HANDLE_INHERIT: the sysop's shell does not get the caller's socket.
      socket = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
      if (socket == INVALID_SOCKET) {
        last = WSAGetLastError();
        continue;
      }
      if (connect(socket, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) break;
      last = WSAGetLastError();
      closesocket(socket);
      socket = INVALID_SOCKET;
    }
    freeaddrinfo(found);
    if (socket == INVALID_SOCKET) {
      error = "cannot connect to " + config_.address + ":" + config_.port + ": " + WinsockError(last);
      return false;
    }
    Tune(socket);
    return true;
  }

  bool Accept(Host& host, SOCKET& socket, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(config_.address.c_str(), config_.port.c_str(), &hints, &found); rc != 0) {
      error = "cannot resolve " + config_.address + ": " + WinsockError(rc);
      return false;
    }
    SOCKET listener =
        WSASocketW(found->ai_family, found->ai_socktype, found->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    // Another program may not take over the port while the door listens on it.
    BOOL exclusive = TRUE;
    if (listener != INVALID_SOCKET)
      setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    const bool bound = listener != INVALID_SOCKET &&
                       bind(listener, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 && listen(listener, 1) == 0;
    const int bindError = WSAGetLastError();
    freeaddrinfo(found);
    const std::string where = config_.address + ":" + config_.port;
    if (!bound) {
      error = "cannot listen on " + where + ": " + WinsockError(bindError);
      if (listener != INVALID_SOCKET) closesocket(listener);
      return false;
    }
    host.Diagnostic("skrib: waiting for a caller on " + where + " (Esc at the keyboard gives up)");
    int acceptError = 0;
    for (;;) {
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(listener, &ready);
      timeval wait{0, kKeyCheckMillis * 1000};
      if (select(0, &ready, nullptr, nullptr, &wait) == 1) {
        socket = accept(listener, nullptr, nullptr);
        if (socket != INVALID_SOCKET) break;
        if (WSAGetLastError() == WSAECONNRESET) continue;
        acceptError = WSAGetLastError();
        break;
      }
      bool gaveUp = false;
      while (host.KeyAvailable())
        if (host.TakeKeyByte() == kEscape) gaveUp = true;
      if (gaveUp) {
        acceptError = -1;
        break;
      }
    }
    closesocket(listener);  // one caller only
    if (socket == INVALID_SOCKET) {
      error = acceptError < 0 ? "no caller: the sysop gave up waiting" : "accept: " + WinsockError(acceptError);
      return false;
    }
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    Tune(socket);
    return true;
  }

  static void Tune(SOCKET socket) {
    BOOL on = TRUE;  // a key's echo goes at once, not after the next one (Nagle)
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  }

  // Bytes the reader has, into the door's input.
  void TakeInput() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->in.empty()) return;
    in_ += shared_->in;
    shared_->in.clear();
    shared_->changed.notify_all();
  }

  size_t Held() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->out.size() + pending_.size();
  }
  bool Broken() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->broken;
  }
  bool InputEnded() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->inputEnded;
  }

  // The caller took nothing for the stall period while output waited: as if it had hung
  // up, so the door reaches its next prompt, sees no carrier and ends.
  // The period is counted on the host's clock from the first look that found the output
  // full, and starts over whenever the writer has got a burst out since.
  void WatchStall() {
    if (stallMicros_ <= 0 || !host_ || stalled_) return;
    uint64_t bursts;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      const bool held = shared_->out.size() + pending_.size() >= kOutputBuffer && !shared_->broken;
      bursts = shared_->bursts;
      if (!held) {
        blockedSince_ = -1;
        return;
      }
    }
    const int64_t now = host_->NowMicros();
    if (blockedSince_ < 0 || bursts != burstsSeen_) {
      blockedSince_ = now;
      burstsSeen_ = bursts;
      return;
    }
    if (now - blockedSince_ < stallMicros_) return;
    stalled_ = true;
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->broken = true;
      shared_->out.clear();
      shared_->inputEnded = true;
    }
    pending_.clear();
    in_.clear();
    inPos_ = 0;
    host_->Diagnostic("skrib: " + config_.text + ": the caller took nothing for " +
                      std::to_string(stallMicros_ / 1'000'000) + " seconds; treated as hung up");
  }

  LineConfig config_;
  std::shared_ptr<Shared> shared_;
  Host* host_ = nullptr;
  bool open_ = false;
  bool ownSocket_ = true;
  bool stalled_ = false;
  int64_t blockedSince_ = -1;  // host clock when the output was found held; -1: it moves
  uint64_t burstsSeen_ = 0;
  int64_t stallMicros_ = 0;
  std::string pending_;  // written by the door since the last flush (door thread only)
  std::string in_;       // decoded, for the door
  size_t inPos_ = 0;
  std::thread reader_;
  std::thread writer_;
};

}  // namespace

std::unique_ptr<Line> CreateTcpLine(const LineConfig& config) { return std::make_unique<WinSocketLine>(config); }
std::unique_ptr<Line> CreateListenLine(const LineConfig& config) { return std::make_unique<WinSocketLine>(config); }
std::unique_ptr<Line> CreateFdLine(const LineConfig& config) { return std::make_unique<WinSocketLine>(config); }
std::unique_ptr<Line> CreateStdioLine(const LineConfig& config) { return std::make_unique<WinSocketLine>(config); }

}  // namespace host
