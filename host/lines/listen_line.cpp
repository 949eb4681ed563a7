// listen:[HOST:]PORT — wait for one caller; 127.0.0.1 unless an address is named.
#include <netdb.h>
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

// The longest one wait for a caller lasts before the keyboard is looked at again.
constexpr int kKeyCheckMillis = 200;
constexpr uint8_t kEscape = 27;

// The sysop at the local keyboard may stop waiting with Esc; other keys are dropped.
bool SysopGaveUp(Host& host) {
  while (host.KeyAvailable())
    if (host.TakeKeyByte() == kEscape) return true;
  return false;
}

// Open blocks until a caller connects, the sysop gives up or a call fails; once started,
// StreamLine carries the traffic.
class ListenLine : public StreamLine {
 public:
  // A copy is kept because Open needs the address and port after the constructor has returned.
  explicit ListenLine(const LineConfig& config) : StreamLine(config), config_(config) {}

  bool Open(Host& host, std::string& error) override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(config_.address.c_str(), config_.port.c_str(), &hints, &found); rc != 0) {
      error = "cannot resolve " + config_.address + ": " + ::gai_strerror(rc);
      return false;
    }
    // Only the first address found is tried. SOCK_CLOEXEC keeps the listener from programs this
    // process may execute.
    int listener = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (listener < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      ::freeaddrinfo(found);
      return false;
    }
    // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT.
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool bound = ::bind(listener, found->ai_addr, found->ai_addrlen) == 0 && ::listen(listener, 1) == 0;
    ::freeaddrinfo(found);
    const std::string where = config_.address + ":" + config_.port;
    if (!bound) {
      error = "cannot listen on " + where + ": " + std::strerror(errno);
      ::close(listener);
      return false;
    }
    host.Diagnostic("skrib: waiting for a caller on " + where + " (Esc at the keyboard gives up)");
    int fd = -1;
    int acceptError = 0;
    for (;;) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, kKeyCheckMillis) == 1) {
        fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) break;
        // An interrupted call, or a caller who left before being accepted, is no reason to stop:
        // the wait goes on.
        if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
        acceptError = errno;
        break;
      }
      if (SysopGaveUp(host)) {
        // Errno values are positive, so -1 can stand for the sysop's Esc and choose the message
        // below.
        acceptError = -1;
        break;
      }
    }
    ::close(listener);  // one caller only
    if (fd < 0) {
      error = acceptError < 0 ? "no caller: the sysop gave up waiting" : std::string("accept: ") + std::strerror(acceptError);
      return false;
    }
    // Done before Start, so that the first bytes sent already go out without delay.
    TuneSocket(fd);
    Start(host, fd, fd, true);
    return true;
  }

 private:
  LineConfig config_;
};

}  // namespace

std::unique_ptr<Line> CreateListenLine(const LineConfig& config) { return std::make_unique<ListenLine>(config); }

}  // namespace host
