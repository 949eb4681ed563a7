// The one place the Windows host blocks: WaitForMultipleObjects on the console's input
// handle, an event that the watched sockets signal (WSAEventSelect) and a wake-up event.
// Nothing polls: an idle door sleeps in the kernel until a key, a byte or the deadline.
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "host/real/fd_waiter.h"
#include "host/win/line_events.h"

namespace host {
namespace {

// Winsock is started once for the process and never stopped: the lines and the waiter
// both need it, and the process's end cleans up.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// The lines' events (line_events.h): four COM ports have a few at most, the watchers'
// pipe (win_spy.cpp) one and two a watcher. WaitForMultipleObjects takes 64 in all.
constexpr size_t kMaxLineEvents = 40;
std::mutex gLineEventsMutex;
HANDLE gLineEvents[kMaxLineEvents];
size_t gLineEventCount = 0;

}  // namespace

void WatchLineEvent(HANDLE event, bool watch) {
  std::lock_guard<std::mutex> lock(gLineEventsMutex);
  for (size_t i = 0; i < gLineEventCount; ++i) {
    if (gLineEvents[i] != event) continue;
    if (!watch) gLineEvents[i] = gLineEvents[--gLineEventCount];
    return;
  }
  if (watch && gLineEventCount < kMaxLineEvents) gLineEvents[gLineEventCount++] = event;
}

FdWaiter::FdWaiter() {
  StartWinsock();
  // epoll_ holds the sockets' event, wakeRead_ the wake-up event (both auto-reset). A
  // kernel handle has 32 significant bits, so it may be kept in an int ("Interprocess
  // Communication Between 32-bit and 64-bit Applications", Microsoft Learn).
  epoll_ = static_cast<int>(reinterpret_cast<intptr_t>(CreateEventW(nullptr, FALSE, FALSE, nullptr)));
  wakeRead_ = static_cast<int>(reinterpret_cast<intptr_t>(CreateEventW(nullptr, FALSE, FALSE, nullptr)));
}

FdWaiter::~FdWaiter() {
  CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(epoll_)));
  CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(wakeRead_)));
}

void FdWaiter::Watch(int fd, bool watch) {
  if (fd < 0) return;
  const auto s = static_cast<SOCKET>(fd);
  HANDLE event = reinterpret_cast<HANDLE>(static_cast<intptr_t>(epoll_));
  // Fails with WSAENOTSOCK on a handle Winsock does not know (a pipe, or an inherited
  // socket under wine); such a line wakes the wait with Wake() instead.
  if (watch)
    WSAEventSelect(s, event, FD_READ | FD_WRITE | FD_CLOSE | FD_ACCEPT | FD_CONNECT);
  else
    WSAEventSelect(s, nullptr, 0);
}

void FdWaiter::Wake() const { SetEvent(reinterpret_cast<HANDLE>(static_cast<intptr_t>(wakeRead_))); }

FdWaiter::Result FdWaiter::Wait(int64_t timeoutMicros, int inputFd) {
  Result result;
  HANDLE handles[3 + kMaxLineEvents];
  DWORD count = 0;
  if (inputFd >= 0) handles[count++] = reinterpret_cast<HANDLE>(static_cast<intptr_t>(inputFd));
  handles[count++] = reinterpret_cast<HANDLE>(static_cast<intptr_t>(wakeRead_));
  handles[count++] = reinterpret_cast<HANDLE>(static_cast<intptr_t>(epoll_));
  {
    std::lock_guard<std::mutex> lock(gLineEventsMutex);
    for (size_t i = 0; i < gLineEventCount; ++i) handles[count++] = gLineEvents[i];
  }
  DWORD millis = INFINITE;
  if (timeoutMicros != std::numeric_limits<int64_t>::max())
    millis = static_cast<DWORD>(std::clamp<int64_t>((timeoutMicros + 999) / 1000, 0, INFINITE - 1));
  const DWORD r = WaitForMultipleObjects(count, handles, FALSE, millis);
  const DWORD first = inputFd >= 0 ? 1 : 0;
  if (inputFd >= 0 && r == WAIT_OBJECT_0) result.input = true;
  if (r >= WAIT_OBJECT_0 + first && r < WAIT_OBJECT_0 + count) result.woken = true;
  if (r == WAIT_FAILED) result.hangUp = inputFd >= 0;
  return result;
}

}  // namespace host
