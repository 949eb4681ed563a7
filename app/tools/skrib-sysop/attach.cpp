// attach PATH: the door's local screen drawn in this terminal with the local host's own
// drawing code, and this terminal's keys decoded as the local host decodes them and sent
// to the door. Ctrl-] detaches; the call goes on.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "app/tools/skrib-sysop/sysop_commands.h"
#include "host/cp437.h"
#include "host/real/key_decoder.h"
#include "host/real/terminal_screen.h"
#include "host/real/wall_clock.h"
#include "host/spy/spy_protocol.h"

namespace {

constexpr uint8_t kDetachKey = 0x1D;  // Ctrl-]: no door key, and the usual way out of a session

int gWinchPipe[2] = {-1, -1};
void OnWindowChange(int) {
  const int saved = errno;
  const char b = 1;
  (void)!::write(gWinchPipe[1], &b, 1);
  errno = saved;
}

int Connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    Complain("socket path '" + path + "' is empty or too long");
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int e = errno;
    if (fd >= 0) ::close(fd);
    if (e == ENOENT || e == ECONNREFUSED)
      Complain("no door is offering its screen at '" + path + "'");
    else if (e == EACCES || e == EPERM)
      Complain("'" + path + "': permission denied (only the door's owner may attach)");
    else
      Complain("cannot attach to '" + path + "': " + std::strerror(e));
    return -1;
  }
  return fd;
}

// Whoever serves the socket gets this terminal's keys: only the user's own door, or
// root's, is trusted with them (root may attach to any user's door). Another user's
// socket (in a directory that user controls, say) could be anything, and a key sent there
// is gone. Answers false with the line said.
bool ServedByOwnDoor(int fd, const std::string& path) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    Complain("'" + path + "': cannot tell who serves it (" + std::strerror(errno) + "); not attached");
    return false;
  }
  if (::geteuid() == 0 || peer.uid == ::geteuid() || peer.uid == 0) return true;
  Complain("'" + path + "' is served by user " + std::to_string(peer.uid) + ", not by you or root; not attached");
  return false;
}

// Reads until the hello (or a refusal) has come, before the terminal is taken over, so
// that an error is a plain line on a plain terminal.
bool Greet(int fd, host::spy::MessageReader& reader, const std::string& path) {
  host::spy::MessageReader::Message m;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) {
      Complain("'" + path + "' does not answer like a door");
      return false;
    }
    char buf[512];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      Complain("the door closed the connection");
      return false;
    }
    reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
    if (reader.Next(m)) {
      if (m.type == host::spy::kHelloMessage) return true;  // what follows is read later
      Complain("the door refused: only the user it runs as may attach");
      return false;
    }
    if (reader.malformed()) {
      Complain("'" + path + "' is not a door's screen socket");
      return false;
    }
  }
}

bool SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int AttachCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    Complain("usage: skrib-sysop attach PATH");
    return 2;
  }
  const std::string& path = args[0];
  if (!::isatty(0) || !::isatty(1)) {
    Complain("attach needs a terminal on standard input and output");
    return 2;
  }
  const int fd = Connect(path);
  if (fd < 0) return 1;
  if (!ServedByOwnDoor(fd, path)) {
    ::close(fd);
    return 2;
  }
  host::spy::MessageReader reader;
  if (!Greet(fd, reader, path)) {
    ::close(fd);
    return 1;
  }

  if (::pipe2(gWinchPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    Complain(std::string("cannot set up: ") + std::strerror(errno));
    return 1;
  }
  // Before curses starts, so that curses leaves SIGWINCH to us (as the local host does).
  struct sigaction winch {}, oldWinch{};
  winch.sa_handler = OnWindowChange;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, &oldWinch);

  host::TerminalScreen screen;
  std::string error;
  if (!screen.Open(0, 1, "", error)) {
    Complain("cannot draw on this terminal: " + error);
    ::close(fd);
    return 1;
  }

  host::KeyDecoder keys;
  std::string why;
  host::spy::MessageReader::Message m;
  bool attached = true;
  while (attached) {
    while (reader.Next(m)) {
      switch (m.type) {
        case host::spy::kScreenMessage: screen.Present(m.screen.Image()); break;
        case host::spy::kBeepMessage:
        case host::spy::kKeysRefused: screen.Beep(); break;  // another watcher has the keyboard
        case host::spy::kDoorEnded: why = "the door has ended"; attached = false; break;
        case host::spy::kNoticeMessage: screen.ShowMessage(host::Cp437ToUtf8(m.text)); break;
        default: break;
      }
      if (!attached) break;
    }
    if (!attached) break;
    if (reader.malformed()) {
      why = "the door sent something this tool does not understand";
      break;
    }
    const int64_t settle = keys.SettleDeadline();
    int timeout = -1;
    if (settle != std::numeric_limits<int64_t>::max())
      timeout = static_cast<int>(std::max<int64_t>(0, (settle - host::MonotonicNow() + 999) / 1000));
    pollfd p[3] = {{fd, POLLIN, 0}, {0, POLLIN, 0}, {gWinchPipe[0], POLLIN, 0}};
    if (::poll(p, 3, timeout) < 0 && errno != EINTR) {
      why = std::string("poll: ") + std::strerror(errno);
      break;
    }
    if (p[2].revents & POLLIN) {
      char drain[64];
      while (::read(gWinchPipe[0], drain, sizeof drain) > 0) {
      }
      screen.Resize();
    }
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[8192];
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        why = "the door has gone";
        break;
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[256];
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n > 0) {
        keys.Feed(std::string_view(buf, static_cast<size_t>(n)), host::MonotonicNow());
      } else if (n == 0 || errno != EINTR) {
        why = "the terminal has gone";
        break;
      }
    }
    keys.Settle(host::MonotonicNow());
    std::string out;
    while (keys.Available()) {
      const uint8_t b = keys.Take();
      // A 0 starts an extended key: its scan code is sent with it, never taken as Ctrl-].
      if (b == 0 && keys.Available()) {
        out.push_back('\0');
        out.push_back(static_cast<char>(keys.Take()));
        continue;
      }
      if (b == kDetachKey) {
        attached = false;
        why = "detached; the call goes on";
        break;
      }
      out.push_back(static_cast<char>(b));
    }
    if (!out.empty() && !SendAll(fd, out)) {
      why = "the door has gone";
      break;
    }
  }
  screen.Close();
  ::close(fd);
  sigaction(SIGWINCH, &oldWinch, nullptr);
  ::close(gWinchPipe[0]);
  ::close(gWinchPipe[1]);
  std::fprintf(stderr, "skrib-sysop: %s\n", why.c_str());
  return 0;
}
