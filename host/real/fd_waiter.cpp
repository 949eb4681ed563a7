#include "host/real/fd_waiter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>


namespace host {
namespace {

// The newest waiter's wake-up pipe, for signal handlers; -1 when there is none.
volatile sig_atomic_t signalWakeFd = -1;

void Add(int epoll, int fd) {
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = fd;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e);  // EEXIST: watched already
}

void Remove(int epoll, int fd) {
  epoll_event e{};
  ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, &e);  // a closed descriptor has left the set by itself
}

}  // namespace

FdWaiter::FdWaiter() {
  int fds[2];
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0 || ::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot set up waiting");
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
  Add(epoll_, wakeRead_);
  signalWakeFd = wakeWrite_;
}

FdWaiter::~FdWaiter() {
  if (signalWakeFd == wakeWrite_) signalWakeFd = -1;
  ::close(wakeRead_);
  ::close(wakeWrite_);
  ::close(epoll_);
}

void FdWaiter::Watch(int fd, bool watch) {
  if (fd < 0 || fd == wakeRead_) return;
  if (watch) Add(epoll_, fd); else Remove(epoll_, fd);
}

void FdWaiter::WakeFromSignal() {
  const int fd = signalWakeFd;
  const char b = 1;
  if (fd >= 0) (void)!::write(fd, &b, 1);
}

void FdWaiter::Wake() const {
  const char b = 1;
  (void)!::write(wakeWrite_, &b, 1);  // a full pipe already holds a wake-up
}

FdWaiter::Result FdWaiter::Wait(int64_t timeoutMicros, int inputFd) {
  if (inputFd != input_) {
    if (input_ >= 0) Remove(epoll_, input_);
    if (inputFd >= 0) Add(epoll_, inputFd);
    input_ = inputFd;
  }
  timespec ts{};
  timespec* limit = nullptr;
  if (timeoutMicros != std::numeric_limits<int64_t>::max()) {
    if (timeoutMicros < 0) timeoutMicros = 0;
    ts.tv_sec = static_cast<time_t>(timeoutMicros / 1'000'000);
    ts.tv_nsec = static_cast<long>(timeoutMicros % 1'000'000) * 1000;
    limit = &ts;
  }
  Result r;
  epoll_event events[16];
  int n = ::epoll_pwait2(epoll_, events, 16, limit, nullptr);
  if (n < 0 && errno == ENOSYS) {  // a kernel before 5.11: milliseconds, rounded up
    const int64_t ms = limit ? std::min<int64_t>((timeoutMicros + 999) / 1000, std::numeric_limits<int>::max()) : -1;
    n = ::epoll_wait(epoll_, events, 16, static_cast<int>(ms));
  }
  // n <= 0: the time is up, or a signal (whose handler wakes us if it matters).
  for (int i = 0; i < n; ++i) {
    const int fd = events[i].data.fd;
    if (fd == wakeRead_) {
      char buf[64];
      while (::read(wakeRead_, buf, sizeof buf) > 0) {
      }
      r.woken = true;
    } else if (fd == input_) {
      r.input = true;
      r.hangUp = (events[i].events & (EPOLLHUP | EPOLLERR)) != 0;
    } else {
      r.woken = true;
    }
  }
  return r;
}

}  // namespace host
