// The watcher's end of a door's screen socket (a named pipe on Windows), for tests:
// connects, reads whatever has come without blocking, and keeps the newest screen.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <atomic>

#include "host/win/win_pipe_owner.h"
#else
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstring>
#include <string>
#include <vector>

#include "host/spy/spy_protocol.h"
#include "sim_machine.h"

namespace skribtest {

#ifdef _WIN32
// A pipe's name of this test alone: pipes live in one namespace for the whole machine.
inline std::string SpyPath(const ScratchDir&) {
  static std::atomic<int> next{0};
  return "\\\\.\\pipe\\skrib-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++next);
}
#else
inline std::string SpyPath(const ScratchDir& dir) { return dir.path() + "/spy.sock"; }
#endif

class TestWatcher {
 public:
  ~TestWatcher() { Close(); }

#ifdef _WIN32
  // 0, or the Windows error of the connect (as attach makes it, the owner checked).
  int Connect(const std::string& path) {
    std::string error;
    bool refused = false;
    pipe_ = host::winpipe::ConnectToDoor(path, error, refused);
    if (pipe_ != INVALID_HANDLE_VALUE) return 0;
    return refused ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  }
  void Close() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }
  bool connected() const { return pipe_ != INVALID_HANDLE_VALUE; }

  // Returns once the bytes are in the pipe, as a send on a socket does.
  void Send(const std::string& bytes) const {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    if (WriteFile(pipe_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) || GetLastError() == ERROR_IO_PENDING)
      GetOverlappedResult(pipe_, &ov, &n, TRUE);
    CloseHandle(ov.hEvent);
  }

  // Takes in everything waiting (or, with `waitMillis`, what comes within that time).
  void Pump(int waitMillis = 0) {
    ULONGLONG giveUp = GetTickCount64() + static_cast<ULONGLONG>(waitMillis);
    for (;;) {
      if (pipe_ == INVALID_HANDLE_VALUE) return;
      DWORD available = 0;
      if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr)) {
        closedByDoor = true;
        return;
      }
      if (available == 0) {
        if (GetTickCount64() >= giveUp) return;
        Sleep(5);
        continue;
      }
      std::string buf(available, '\0');
      OVERLAPPED ov{};
      ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      DWORD n = 0;
      if (ReadFile(pipe_, buf.data(), available, nullptr, &ov) || GetLastError() == ERROR_IO_PENDING)
        GetOverlappedResult(pipe_, &ov, &n, TRUE);
      CloseHandle(ov.hEvent);
      Take(std::string_view(buf.data(), n));
      giveUp = 0;  // then only what is already there
    }
  }
#else
  // 0, or the errno of the connect.
  int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
    const int e = errno;
    Close();
    return e;
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool connected() const { return fd_ >= 0; }

  void Send(const std::string& bytes) const { (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

  // Whether the door has read everything sent to it: on a Unix-domain socket the send
  // queue holds what the peer has not taken yet.
  bool Drained() const {
    int unread = 0;
    return fd_ < 0 || (::ioctl(fd_, SIOCOUTQ, &unread) == 0 && unread == 0);
  }

  // Takes in everything waiting (or, with `waitMillis`, what comes within that time).
  void Pump(int waitMillis = 0) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (fd_ < 0 || ::poll(&p, 1, waitMillis) <= 0) return;
      char buf[65536];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) {
        closedByDoor = true;
        return;
      }
      Take(std::string_view(buf, static_cast<size_t>(n)));
      waitMillis = 0;
    }
  }
#endif
  bool malformed() const { return reader_.malformed(); }

  // Row 1..25 of the newest screen, without trailing blanks.
  std::string RowText(int row) const {
    std::string text;
    for (int c = 0; c < 80; ++c) text.push_back(static_cast<char>(screen.cells[static_cast<size_t>(((row - 1) * 80 + c) * 2)]));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  host::spy::ScreenCopy screen;
  int hellos = 0, screens = 0, beeps = 0, refusals = 0, notOwner = 0, ended = 0;
  std::vector<std::string> notices;
  bool closedByDoor = false;

 private:
  void Take(std::string_view bytes) {
    reader_.Feed(bytes);
    host::spy::MessageReader::Message m;
    while (reader_.Next(m)) {
      switch (m.type) {
        case host::spy::kHelloMessage: ++hellos; break;
        case host::spy::kScreenMessage: screen = m.screen; ++screens; break;
        case host::spy::kBeepMessage: ++beeps; break;
        case host::spy::kKeysRefused: ++refusals; break;
        case host::spy::kNotOwner: ++notOwner; break;
        case host::spy::kDoorEnded: ++ended; break;
        case host::spy::kNoticeMessage: notices.push_back(m.text); break;
      }
    }
  }

#ifdef _WIN32
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  host::spy::MessageReader reader_;
};

}  // namespace skribtest
