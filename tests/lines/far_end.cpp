/*
 * Plays a caller over a descriptor. Bytes are read only while one of the two waits runs, so
 * nothing is answered between them. Each block goes through Take, which keeps it whole in raw_
 * and, with telnet on, sorts it into text_, negotiation_ and replies sent straight back. WaitFor
 * moves mark_ past each match, so waits must follow the order in which the texts arrive. After
 * Close the descriptor is -1, and reads and sends end at once.
 */
#include "far_end.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace linetest {
namespace {

// WILL to DONT are consecutive, 251 to 254, and Take's range test for the verbs relies on it.
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

long long NowMillis() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1'000'000;
}

}  // namespace

FarEnd::FarEnd(int fd, bool telnet, bool closeFd) : fd_(fd), telnet_(telnet), closeFd_(closeFd) {}

FarEnd::~FarEnd() { Close(); }

void FarEnd::Close() {
  if (fd_ >= 0 && closeFd_) ::close(fd_);
  fd_ = -1;
}

// The parser's state lives in members, so a command split between two reads resumes: 0 text, 1
// after IAC, 2 awaiting the option, 3 inside a subnegotiation, 4 after an IAC in there.
void FarEnd::Take(const char* data, size_t n) {
  raw_.append(data, n);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(data[i]);
    if (!telnet_) {
      text_.push_back(static_cast<char>(b));
      continue;
    }
    switch (state_) {
      case 0:
        if (b == IAC) state_ = 1;
        else text_.push_back(static_cast<char>(b));
        break;
      case 1:
        // A doubled IAC stands for one data byte 255.
        if (b == IAC) {
          text_.push_back(static_cast<char>(b));
          state_ = 0;
        } else if (b >= WILL && b <= DONT) {
          verb_ = b;
          state_ = 2;
        } else {
          state_ = b == SB ? 3 : 0;
        }
        break;
      case 2: {
        // As a client would: yes to echo, go-ahead suppression and binary.
        negotiation_ += std::string(verb_ == WILL ? "WILL " : verb_ == DO ? "DO " : verb_ == WONT ? "WONT " : "DONT ") +
                        std::to_string(b) + ";";
        std::string reply;
        if (verb_ == WILL) reply = {static_cast<char>(IAC), static_cast<char>(DO), static_cast<char>(b)};
        // DO 0 is answered WILL 0, DO 24 is answered WONT 24; WONT and DONT get no reply.
        if (verb_ == DO) reply = {static_cast<char>(IAC), static_cast<char>(b == 0 ? WILL : WONT), static_cast<char>(b)};
        if (!reply.empty()) Send(reply);
        state_ = 0;
        break;
      }
      case 3:
        if (b == IAC) state_ = 4;
        break;
      case 4:
        state_ = b == SE ? 0 : 3;
        break;
    }
  }
}

bool FarEnd::ReadSome(int timeoutMillis) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // A time-out counts as success here, so that the callers' own deadlines decide when to stop.
  if (::poll(&p, 1, timeoutMillis) <= 0) return true;  // nothing yet
  char buf[4096];
  const ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n <= 0) return false;
  Take(buf, static_cast<size_t>(n));
  return true;
}

bool FarEnd::WaitFor(const std::string& needle, int timeoutMillis) {
  const long long deadline = NowMillis() + timeoutMillis;
  for (;;) {
    // Search before reading: an earlier block may already hold the needle.
    const size_t at = text_.find(needle, mark_);
    if (at != std::string::npos) {
      mark_ = at + needle.size();
      return true;
    }
    const long long left = deadline - NowMillis();
    if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
  }
}

bool FarEnd::WaitForEnd(int timeoutMillis) {
  const long long deadline = NowMillis() + timeoutMillis;
  for (;;) {
    const long long left = deadline - NowMillis();
    if (left <= 0) return false;
    if (!ReadSome(static_cast<int>(left))) return true;
  }
}

void FarEnd::Send(const std::string& bytes) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // send() works on sockets only; a pseudo-terminal gets the same bytes through write().
    if (n < 0 && errno == ENOTSOCK) {
      const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (w <= 0) return;
      done += static_cast<size_t>(w);
      continue;
    }
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void FarEnd::SendAndHangUp(const std::string& bytes) {
  // The cork holds back a partial segment until the close; on a descriptor that isn't TCP the call
  // fails and is ignored.
  int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
  Send(bytes);
  Close();
}

std::string PrintedText(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b == 27 && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // For ESC[2J this stops on the J, and the outer loop then steps past it.
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
      continue;
    }
    if (b == '\r' || b == '\n') {
      // Runs of breaks collapse: "a\r\n\r\nb" becomes "a\nb".
      if (out.empty() || out.back() != '\n') out.push_back('\n');
      continue;
    }
    if (b < 32 && b != 0) continue;
    if (b == 0) continue;
    out.push_back(static_cast<char>(b));
  }
  return out;
}


}  // namespace linetest
