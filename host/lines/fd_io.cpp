// A stream line's system calls on descriptors: non-blocking reads and writes, poll, the
// host's epoll watch.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "host/host.h"
#include "host/lines/stream_io.h"
#include "host/lines/stream_line.h"

namespace host {
namespace {

class FdIo : public StreamIo {
 public:
  FdIo(int inFd, int outFd, bool closeAtEnd) : in_(inFd), out_(outFd), closeAtEnd_(closeAtEnd) {}
  ~FdIo() override {
    if (!closeAtEnd_) return;
    if (in_ >= 0) ::close(in_);
    if (out_ >= 0 && out_ != in_) ::close(out_);
  }

  // Sockets are read and written without blocking per call, so a descriptor shared with
  // the BBS keeps its own flags; anything else only after poll said it is ready.
  ssize_t ReadSome(char* buf, size_t n) override {
    ssize_t got = ::recv(in_, buf, n, MSG_DONTWAIT);
    if (got < 0 && errno == ENOTSOCK) {
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) {
        errno = EAGAIN;
        return -1;
      }
      got = ::read(in_, buf, n);
    }
    return got;
  }

  ssize_t WriteSome(const char* buf, size_t n) override {
    ssize_t put = ::send(out_, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (put < 0 && errno == ENOTSOCK) {
      pollfd p{out_, POLLOUT, 0};
      if (::poll(&p, 1, 0) <= 0) {
        errno = EAGAIN;
        return -1;
      }
      put = ::write(out_, buf, n < 4096 ? n : 4096);  // a pipe takes a page without blocking
    }
    return put;
  }

  bool InputEnded() override {
    char probe;
    const ssize_t n = ::recv(in_, &probe, 1, MSG_DONTWAIT | MSG_PEEK);
    if (n >= 0 || errno != ENOTSOCK) return n == 0;
    pollfd p{in_, POLLIN, 0};  // a pipe or terminal: hung up with nothing left to read
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN);
  }

  Ready Wait(bool input, bool output, int millis) override {
    pollfd fds[2] = {{in_, static_cast<short>(input ? POLLIN : 0), 0}, {out_, POLLOUT, 0}};
    const bool same = out_ == in_;
    if (output && same) fds[0].events |= POLLOUT;
    const nfds_t count = (output && !same) ? 2 : 1;
    Ready ready;
    if (::poll(fds, count, millis) <= 0) return ready;
    const short all = static_cast<short>(fds[0].revents | (count == 2 ? fds[1].revents : 0));
    ready.input = fds[0].revents & (POLLIN | POLLHUP | POLLERR);
    ready.output = all & POLLOUT;
    ready.hangUp = all & (POLLERR | POLLHUP);
    return ready;
  }

  void WaitForRoom(int millis) override {
    pollfd p{out_, POLLOUT, 0};
    ::poll(&p, 1, millis);
  }

  void Watch(Host& host, bool on) override { host.WatchFd(in_, on); }
  int PollFd() const override { return in_; }

 private:
  int in_;
  int out_;
  bool closeAtEnd_;
};

}  // namespace

void StreamLine::Start(Host& host, int inFd, int outFd, bool closeAtEnd) {
  Start(host, std::make_unique<FdIo>(inFd, outFd, closeAtEnd));
}

}  // namespace host
