// fd:N — a connected socket the BBS handed down; it stays the BBS's: its flags are left
// alone and it is not closed.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "host/lines/line_config.h"
#include "host/lines/stream_line.h"

namespace host {
namespace {

class FdLine : public StreamLine {
 public:
  explicit FdLine(const LineConfig& config) : StreamLine(config), fd_(config.fd) {}

  bool Open(Host& host, std::string& error) override {
    if (::fcntl(fd_, F_GETFD) < 0) {
      error = "descriptor " + std::to_string(fd_) + " is not open";
      return false;
    }
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(fd_, SOL_SOCKET, SO_TYPE, &type, &len) != 0) ::signal(SIGPIPE, SIG_IGN);  // a pipe
    Start(host, fd_, fd_, false);
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<Line> CreateFdLine(const LineConfig& config) { return std::make_unique<FdLine>(config); }

}  // namespace host
