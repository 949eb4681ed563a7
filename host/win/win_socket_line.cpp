// The caller's socket on Windows: fd:N (a socket handle the BBS let the door inherit,
// DOOR32.SYS comm type 2), tcp:HOST:PORT and listen:[HOST:]PORT; and stdio, the caller on
// the door's standard input and output (pipes). Each is a stream line, as on Linux (the
// bursts, CTS, the stall rule, telnet and the bounds of host/lines/stream_line.cpp), on
// the reader and writer threads of win_stream_io.cpp.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "host/host.h"
#include "host/lines/line_config.h"
#include "host/lines/stream_line.h"
#include "host/win/win_stream_io.h"

namespace host {
namespace {

// Bounds each wait in Accept, so an Esc is noticed within about 200 ms. It becomes 200 * 1000 =
// 200000 microseconds in a timeval whose seconds are 0, so keep it below 1000.
constexpr int kKeyCheckMillis = 200;
constexpr uint8_t kEscape = 27;

void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Gives the system's text with the number after it, or only the number when the system has no
// text: 10061 then reads "error 10061".
std::string WinsockError(int code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = "error " + std::to_string(code);
  if (text) {
    // The length -1 makes n count the closing null, so the string is one shorter and the second
    // call's null lands on the string's own terminator. A failed conversion (n of 0) leaves the
    // message empty.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string message(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, message.data(), n, nullptr, nullptr);
    // System messages end in a full stop and a line break, which would split the line before the
    // number.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
      message.pop_back();
    out = message + " (" + std::to_string(code) + ")";
    LocalFree(text);
  }
  return out;
}

// One class serves all four kinds of line: Open gets a connected socket or a pair of handles, and
// the base class runs the line over the StreamIo made from them.
class WinSocketLine : public StreamLine {
 public:
  explicit WinSocketLine(const LineConfig& config) : StreamLine(config), config_(config) {}

  bool Open(Host& host, std::string& error) override {
    StartWinsock();
    SOCKET socket = INVALID_SOCKET;
    // Handed to MakeSocketIo, whose stream shuts down and closes the socket at its end only when
    // this is true.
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
      case LineConfig::Kind::kStdio: {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        // GetStdHandle answers null when the process has no such handle and INVALID_HANDLE_VALUE
        // when the call fails, so both are tested.
        if (!input || input == INVALID_HANDLE_VALUE || !output || output == INVALID_HANDLE_VALUE) {
          error = "there is no standard input or output";
          return false;
        }
        Start(host, MakePipeIo(input, output));
        return true;
      }
      default:
        error = config_.text + ": not a socket line";
        return false;
    }
    // The stream's reader thread calls recv as soon as it is made, so the socket must be connected
    // by now.
    Start(host, MakeSocketIo(socket, own));
    return true;
  }

 private:
  // Asks about the handle, not the socket: under wine a getsockopt on an inherited socket fails
  // although the line works.
  static bool HandleIsOpen(SOCKET socket) {
    DWORD flags = 0;
    return GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags) != 0;
  }

  // Tries the resolved addresses in order and keeps the first that connects. If the first of two
  // refuses, its socket is closed, the second is tried, and the first error is forgotten once that
  // succeeds.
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
      // Read before closesocket, which may change the thread's last error.
      last = WSAGetLastError();
      closesocket(socket);
      // The test after the loop takes any other value for a connected socket, so a closed one must
      // not stay here.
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

  // Listens on the first resolved address only, takes one caller, and blocks until a caller comes,
  // Esc is pressed or accept fails.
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
    // Has to be set before bind to have any effect on it.
    if (listener != INVALID_SOCKET)
      setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    const bool bound = listener != INVALID_SOCKET &&
                       bind(listener, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0 && listen(listener, 1) == 0;
    // The && chain stops at the first step that fails, so this is that step's error. It means
    // something only when bound is false, and is read before freeaddrinfo can disturb it.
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
      // select overwrites the set with its answer, so it is filled again on each turn.
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(listener, &ready);
      timeval wait{0, kKeyCheckMillis * 1000};
      if (select(0, &ready, nullptr, nullptr, &wait) == 1) {
        socket = accept(listener, nullptr, nullptr);
        if (socket != INVALID_SOCKET) break;
        // The caller hung up between select and accept; the listener is still good, so the wait
        // goes on.
        if (WSAGetLastError() == WSAECONNRESET) continue;
        acceptError = WSAGetLastError();
        break;
      }
      bool gaveUp = false;
      // Takes every waiting key, so an Esc typed behind others still counts; the others are
      // discarded.
      while (host.KeyAvailable())
        if (host.TakeKeyByte() == kEscape) gaveUp = true;
      if (gaveUp) {
        // Winsock's codes are positive, so -1 can stand for the sysop's Esc when the message is
        // chosen below.
        acceptError = -1;
        break;
      }
    }
    closesocket(listener);  // one caller only
    if (socket == INVALID_SOCKET) {
      error = acceptError < 0 ? "no caller: the sysop gave up waiting" : "accept: " + WinsockError(acceptError);
      return false;
    }
    // accept has no flag against inheritance as WSASocketW has, so it is turned off here to keep
    // the caller's socket from child processes.
    SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    Tune(socket);
    return true;
  }

  // For sockets made here by Connect or Accept; an inherited one keeps the options it came with.
  static void Tune(SOCKET socket) {
    BOOL on = TRUE;  // a key's echo goes at once, not after the next one (Nagle)
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  }

  LineConfig config_;
};

}  // namespace

// The four factories are alike: config.kind, not the factory called, decides what Open does.
std::unique_ptr<Line> CreateTcpLine(const LineConfig& config) { return std::make_unique<WinSocketLine>(config); }
std::unique_ptr<Line> CreateListenLine(const LineConfig& config) { return std::make_unique<WinSocketLine>(config); }
std::unique_ptr<Line> CreateFdLine(const LineConfig& config) { return std::make_unique<WinSocketLine>(config); }
std::unique_ptr<Line> CreateStdioLine(const LineConfig& config) { return std::make_unique<WinSocketLine>(config); }

}  // namespace host
