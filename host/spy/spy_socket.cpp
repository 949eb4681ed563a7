// The watchers' connections on Linux: a Unix-domain socket of mode 0600, each peer's uid
// checked, every descriptor looked at with one poll that never blocks.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/spy/spy_host.h"

namespace host {

struct SpyHost::Endpoint {
  int listenFd = -1;
  dev_t dev = 0;  // the socket file this door made, so that only it is removed at the end
  ino_t ino = 0;
};

SpyHost::SpyHost(Host& inner, std::string path, std::unique_ptr<Endpoint> endpoint)
    : inner_(inner), path_(std::move(path)), endpoint_(std::move(endpoint)) {}
namespace {

// More than this waiting for one watcher means it has stopped reading: it is let go.
constexpr size_t kWatcherBacklogLimit = 1 << 20;

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Whether a door still listens on the socket at `path`.
bool SomeoneListens(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool listens = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return listens;
}

}  // namespace

std::unique_ptr<SpyHost> SpyHost::Open(Host& inner, const std::string& path, std::string& error) {
  sockaddr_un address;
  if (!FillAddress(path, address)) {
    error = "socket path '" + path + "' is empty or longer than " + std::to_string(sizeof address.sun_path - 1) + " bytes";
    return nullptr;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "'" + path + "' exists and is not a socket; it is left alone";
      return nullptr;
    }
    if (SomeoneListens(address)) {
      error = "a door is already offering its screen at '" + path + "'";
      return nullptr;
    }
    ::unlink(path.c_str());  // left by a door that is gone
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return nullptr;
  }
  // The socket file gets its mode at bind: 0600 from the start, never wider for a moment.
  const mode_t oldMask = ::umask(0177);
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindErrno = errno;
  ::umask(oldMask);
  if (bound != 0) {
    error = "cannot offer the screen at '" + path + "': " + std::strerror(bindErrno);
    ::close(fd);
    return nullptr;
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0 || ::lstat(path.c_str(), &st) != 0) {
    error = "cannot offer the screen at '" + path + "': " + std::strerror(errno);
    ::unlink(path.c_str());
    ::close(fd);
    return nullptr;
  }
  auto endpoint = std::make_unique<Endpoint>();
  endpoint->listenFd = fd;
  endpoint->dev = st.st_dev;
  endpoint->ino = st.st_ino;
  std::unique_ptr<SpyHost> host(new SpyHost(inner, path, std::move(endpoint)));
  inner.WatchFd(fd, true);
  return host;
}

SpyHost::~SpyHost() {
  for (Watcher& w : watchers_) {
    const char ended = spy::kDoorEnded;
    Flush(w);
    if (w.out.empty()) (void)::send(w.fd, &ended, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    inner_.WatchFd(w.fd, false);
    ::close(w.fd);
  }
  inner_.WatchFd(endpoint_->listenFd, false);
  ::close(endpoint_->listenFd);
  // Only our own socket: another door may have taken the path over since.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == endpoint_->dev && st.st_ino == endpoint_->ino) ::unlink(path_.c_str());
}

void SpyHost::Service() {
  std::vector<pollfd> fds;
  fds.reserve(watchers_.size() + 1);
  fds.push_back({endpoint_->listenFd, POLLIN, 0});
  for (const Watcher& w : watchers_)
    fds.push_back({w.fd, static_cast<short>(POLLIN | (w.out.empty() ? 0 : POLLOUT)), 0});
  if (::poll(fds.data(), fds.size(), 0) <= 0) return;
  // Watchers first: a new one must not shift the indices of the poll results.
  for (size_t i = 0; i < watchers_.size(); ++i) {
    const short got = fds[i + 1].revents;
    if (got & (POLLIN | POLLHUP | POLLERR)) ReadKeys(watchers_[i]);
    if (got & POLLOUT) Flush(watchers_[i]);
  }
  for (size_t i = watchers_.size(); i-- > 0;)
    if (watchers_[i].fd < 0) Drop(i);
  if (fds[0].revents & POLLIN) Accept();
}

void SpyHost::Accept() {
  for (;;) {
    const int fd = ::accept4(endpoint_->listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // EAGAIN: none left; anything else: try at the next service
    ucred peer{};
    socklen_t length = sizeof peer;
    // The file mode keeps strangers out; the peer check also holds where the mode cannot
    // (a socket path in a directory another user controls, or a passed descriptor).
    // root may watch any user's door: it can read that door's memory anyway.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || (peer.uid != ::geteuid() && peer.uid != 0)) {
      const char refused = spy::kNotOwner;
      (void)::send(fd, &refused, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      continue;
    }
    Watcher w;
    w.fd = fd;
    w.id = nextId_++;
    watchers_.push_back(std::move(w));
    inner_.WatchFd(fd, true);
    Send(watchers_.back(), spy::HelloMessage());
    if (haveScreen_) Send(watchers_.back(), spy::ScreenMessage(screen_));
  }
}

void SpyHost::ReadKeys(Watcher& w) {
  char buf[256];
  for (;;) {
    const ssize_t n = ::recv(w.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      FeedKeys(w, buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      inner_.WatchFd(w.fd, false);
      ::close(w.fd);
      w.fd = -1;  // detached; dropped after this service
    }
    return;
  }
}

void SpyHost::Flush(Watcher& w) {
  while (w.fd >= 0 && !w.out.empty()) {
    const ssize_t n = ::send(w.fd, w.out.data(), w.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      w.out.erase(0, static_cast<size_t>(n));
      RefillWithDueScreen(w);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && w.out.size() <= kWatcherBacklogLimit) return;
    inner_.WatchFd(w.fd, false);  // gone, or no longer reading
    ::close(w.fd);
    w.fd = -1;
  }
}

void SpyHost::Drop(size_t index) {
  if (watchers_[index].id == keyHolder_) keyHolder_ = 0;
  if (watchers_[index].fd >= 0) {
    inner_.WatchFd(watchers_[index].fd, false);
    ::close(watchers_[index].fd);
  }
  watchers_.erase(watchers_.begin() + static_cast<long>(index));
}

}  // namespace host
