// unix:PATH — connect to a Unix-domain stream socket that the BBS listens on for this
// call. Only a listener run by this user or by root is accepted: a socket path in a
// shared directory could have been bound by anyone.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/lines/line_config.h"
#include "host/lines/stream_line.h"

namespace host {
namespace {

class UnixLine : public StreamLine {
 public:
  explicit UnixLine(const LineConfig& config) : StreamLine(config), path_(config.device) {}

  bool Open(Host& host, std::string& error) override {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path_.size() >= sizeof a.sun_path) {
      error = "socket path " + path_ + " is too long";
      return false;
    }
    std::memcpy(a.sun_path, path_.c_str(), path_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      error = "cannot connect to " + path_ + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    ucred peer{};
    socklen_t len = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || (peer.uid != ::geteuid() && peer.uid != 0)) {
      error = path_ + " is served by user " + std::to_string(peer.uid) + ", neither this user nor root";
      ::close(fd);
      return false;
    }
    Start(host, fd, fd, true);
    return true;
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<Line> CreateUnixLine(const LineConfig& config) { return std::make_unique<UnixLine>(config); }

}  // namespace host
