// tcp:HOST:PORT — connect to a BBS or terminal program that listens.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/lines/line_config.h"
#include "host/lines/socket_util.h"
#include "host/lines/stream_line.h"

namespace host {
namespace {

// Bounds each address tried, not the whole of Open: a name with three silent addresses can take 30
// seconds, besides the lookup.
constexpr int kConnectMillis = 10000;

// Only connecting happens here, once, in Open; from Start on, StreamLine moves the bytes.
class TcpLine : public StreamLine {
 public:
  explicit TcpLine(const LineConfig& config) : StreamLine(config), config_(config) {}

  bool Open(Host& host, std::string& error) override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(config_.address.c_str(), config_.port.c_str(), &hints, &found); rc != 0) {
      error = "cannot resolve " + config_.address + ": " + ::gai_strerror(rc);
      return false;
    }
    error = "no address for " + config_.address;
    int fd = -1;
    // Addresses are tried in the resolver's order until one connects. Each failure overwrites
    // `error`, so the caller sees the last one.
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
      fd = ConnectWithin(a, kConnectMillis, error);
    }
    ::freeaddrinfo(found);
    if (fd < 0) return false;
    TuneSocket(fd);
    // One socket serves both directions, and `true` leaves closing it to the base class.
    Start(host, fd, fd, true);
    return true;
  }

 private:
  static int ConnectWithin(const addrinfo* a, int millis, std::string& error) {
    // Non-blocking from the start, so that connect returns at once and the poll below can limit
    // the wait.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      return -1;
    }
    int err = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      err = errno;
      if (err == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, millis) == 1) {
          // POLLOUT comes for a refused connection as well as a made one; SO_ERROR tells them
          // apart, 0 meaning connected.
          socklen_t len = sizeof err;
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        } else {
          err = ETIMEDOUT;
        }
      }
    }
    if (err == 0) return fd;
    errno = err;
    error = std::string("cannot connect: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }

  LineConfig config_;
};

}  // namespace

std::unique_ptr<Line> CreateTcpLine(const LineConfig& config) { return std::make_unique<TcpLine>(config); }

}  // namespace host
