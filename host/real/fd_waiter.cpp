#include "host/real/fd_waiter.h"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>

namespace host {

FdWaiter::FdWaiter() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot create the wake pipe");
  wakeRead_ = fds[0];
  wakeWrite_ = fds[1];
}

FdWaiter::~FdWaiter() {
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void FdWaiter::Watch(int fd, bool watch) {
  if (fd < 0) return;
  if (watch) watched_.insert(fd); else watched_.erase(fd);
}

void FdWaiter::Wake() const {
  const char b = 1;
  (void)!::write(wakeWrite_, &b, 1);  // a full pipe already holds a wake-up
}

FdWaiter::Result FdWaiter::Wait(int64_t timeoutMicros, int inputFd) {
  std::vector<pollfd>& fds = fds_;
  fds.clear();
  fds.push_back({wakeRead_, POLLIN, 0});
  if (inputFd >= 0) fds.push_back({inputFd, POLLIN, 0});
  const size_t firstWatched = fds.size();
  for (int fd : watched_) fds.push_back({fd, POLLIN, 0});

  timespec ts{};
  timespec* limit = nullptr;
  if (timeoutMicros != std::numeric_limits<int64_t>::max()) {
    if (timeoutMicros < 0) timeoutMicros = 0;
    ts.tv_sec = static_cast<time_t>(timeoutMicros / 1'000'000);
    ts.tv_nsec = static_cast<long>(timeoutMicros % 1'000'000) * 1000;
    limit = &ts;
  }
  Result r;
  const int n = ::ppoll(fds.data(), fds.size(), limit, nullptr);
  if (n <= 0) return r;  // the time is up, or a signal (whose handler wakes us if it matters)
  if (fds[0].revents) {
    char buf[64];
    while (::read(wakeRead_, buf, sizeof buf) > 0) {
    }
    r.woken = true;
  }
  if (inputFd >= 0 && fds[1].revents) {
    r.input = true;
    r.hangUp = (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
  for (size_t i = firstWatched; i < fds.size(); ++i) {
    if (fds[i].revents & POLLNVAL) {
      watched_.erase(fds[i].fd);  // closed without being unwatched: it would end every wait
    } else if (fds[i].revents) {
      r.woken = true;
    }
  }
  return r;
}

}  // namespace host
