#include "host/lines/stream_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace host {
namespace {

constexpr size_t kOutputBuffer = 4096;  // one burst; CTS drops while it is full
constexpr size_t kInputBlock = 4096;
constexpr size_t kInputHoldLimit = 64 * 1024;  // beyond this the far side is left to wait
constexpr int64_t kPollInterval = 1000;       // microseconds between looks at the descriptors
// A door that lets the machine poll this many times without writing a byte has ended its
// burst without waiting (a timed read spins): what it wrote goes out then. While it
// writes, a poll seldom passes without a byte.
constexpr unsigned kQuietPolls = 64;
constexpr int kFinalFlushMillis = 3000;
// A door whose output has waited this long on a far side that takes nothing is spinning
// on CTS: from then on a look waits up to a timer tick for the descriptor rather than
// returning at once, so a send held for minutes costs little processor time.
constexpr int64_t kSpinBeforeWaitMicros = 100'000;
constexpr int64_t kTickMicros = 54'925;

// Sockets are read and written without blocking per call, so a descriptor shared with
// the BBS keeps its own flags; anything else only after poll said it is ready.
ssize_t ReadSome(int fd, char* buf, size_t n) {
  ssize_t got = ::recv(fd, buf, n, MSG_DONTWAIT);
  if (got < 0 && errno == ENOTSOCK) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) {
      errno = EAGAIN;
      return -1;
    }
    got = ::read(fd, buf, n);
  }
  return got;
}

ssize_t WriteSome(int fd, const char* buf, size_t n) {
  ssize_t put = ::send(fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (put < 0 && errno == ENOTSOCK) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 0) <= 0) {
      errno = EAGAIN;
      return -1;
    }
    put = ::write(fd, buf, n < 4096 ? n : 4096);  // a pipe takes a page without blocking
  }
  return put;
}

// Whether the far side's input has ended right behind what was read, without taking a byte.
bool InputEnded(int fd) {
  char probe;
  const ssize_t n = ::recv(fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK);
  if (n >= 0 || errno != ENOTSOCK) return n == 0;
  pollfd p{fd, POLLIN, 0};  // a pipe or terminal: hung up with nothing left to read
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) && !(p.revents & POLLIN);
}

}  // namespace

int64_t MonotonicMicros() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000LL + t.tv_nsec / 1000;
}

StreamLine::StreamLine(std::string name, bool telnet) : name_(std::move(name)) {
  if (telnet) telnet_.emplace();
}

StreamLine::StreamLine(const LineConfig& config) : StreamLine(config.text, config.telnet) {
  stallMicros_ = config.stallSeconds * 1'000'000LL;
}

StreamLine::~StreamLine() {
  // The host may be gone by now: only the descriptors are touched.
  if (!broken_ && outFd_ >= 0) WriteOut(kFinalFlushMillis);
  if (closeAtEnd_) {
    if (inFd_ >= 0) ::close(inFd_);
    if (outFd_ >= 0 && outFd_ != inFd_) ::close(outFd_);
  }
}

void StreamLine::Start(Host& host, int inFd, int outFd, bool closeAtEnd) {
  host_ = &host;
  inFd_ = inFd;
  outFd_ = outFd;
  closeAtEnd_ = closeAtEnd;
  host_->WatchFd(inFd_, true);
  watching_ = true;
  out_.reserve(kOutputBuffer + 64);
  if (telnet_) Append(telnet_->Greeting());
  WriteOut(0);
}

void StreamLine::Close() {
  if (!broken_ && outFd_ >= 0) WriteOut(kFinalFlushMillis);
  if (watching_ && host_) host_->WatchFd(inFd_, false);
  watching_ = false;
}

void StreamLine::HangUp() {
  if (hungUp_) return;
  hungUp_ = true;
  // An ended descriptor is always readable: the host's waits must stop watching it.
  if (watching_ && host_) host_->WatchFd(inFd_, false);
  watching_ = false;
}

bool StreamLine::StillCarrying() const { return !hungUp_ || inPos_ < in_.size(); }

bool StreamLine::OutputRoom() const { return broken_ || out_.size() < kOutputBuffer; }

void StreamLine::ReadBlock() {
  if (hungUp_ || in_.size() - inPos_ >= kInputHoldLimit) return;
  char buf[kInputBlock];
  const ssize_t n = ReadSome(inFd_, buf, sizeof buf);
  if (n == 0) {
    HangUp();
    return;
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) HangUp();  // reset, EIO
    return;
  }
  if (inPos_ == in_.size()) {
    in_.clear();
    inPos_ = 0;
  }
  if (telnet_) {
    std::string replies;
    telnet_->Decode(reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(n), in_, replies);
    Append(replies);
  } else {
    in_.append(buf, static_cast<size_t>(n));
  }
  // A short read may have a hang-up right behind it: see it now, so the carrier drops
  // as soon as the door has taken the last bytes.
  if (static_cast<size_t>(n) < sizeof buf && InputEnded(inFd_)) HangUp();
}

void StreamLine::WriteOut(int waitMillis) {
  const int64_t deadline = MonotonicMicros() + waitMillis * 1000LL;
  size_t done = 0;
  while (done < out_.size() && !broken_) {
    const ssize_t n = WriteSome(outFd_, out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      blockedSince_ = -1;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // Nobody is left to read it: what is sent from now on is dropped, unwaited.
      broken_ = true;
      out_.clear();
      HangUp();
      return;
    }
    const int64_t left = deadline - MonotonicMicros();
    if (left <= 0) break;
    pollfd p{outFd_, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>((left + 999) / 1000));
  }
  out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(done));
}

void StreamLine::Append(const std::string& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

void StreamLine::Poll() {
  if (inFd_ < 0) return;
  if (written_ != writtenAtLastPoll_) {
    writtenAtLastPoll_ = written_;
    quietPolls_ = 0;
  } else if (quietPolls_ < kQuietPolls && ++quietPolls_ == kQuietPolls && !out_.empty() && !broken_) {
    WriteOut(0);
  }
  const int64_t now = MonotonicMicros();
  if (now - lastPollMicros_ < kPollInterval) return;
  lastPollMicros_ = now;
  if (!broken_) {
    pollfd fds[2] = {{inFd_, static_cast<short>(hungUp_ ? 0 : POLLIN), 0}, {outFd_, POLLOUT, 0}};
    const nfds_t count = (!out_.empty() && outFd_ != inFd_) ? 2 : 1;
    if (!out_.empty() && outFd_ == inFd_) fds[0].events |= POLLOUT;
    if (::poll(fds, count, 0) > 0) {
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadBlock();
      // Output goes out on a look when the buffer is full, or when the door has added
      // nothing since the last look (it spins without waiting, as in a timed read); while
      // it keeps writing, its burst waits for the wait or the full buffer.
      const bool due = !OutputRoom() || written_ == writtenAtLastLook_;
      if (!out_.empty() && due && ((fds[0].revents | (count == 2 ? fds[1].revents : 0)) & POLLOUT)) WriteOut(0);
    }
    if (!OutputRoom()) WhileOutputWaits();
  }
  writtenAtLastLook_ = written_;
  PollMore();
}

void StreamLine::WhileOutputWaits() {
  if (!host_ || stallMicros_ <= 0) return;
  const int64_t now = host_->NowMicros();
  if (blockedSince_ < 0) {
    blockedSince_ = now;
    return;
  }
  const int64_t waited = now - blockedSince_;
  if (waited >= stallMicros_) {
    GiveUpOnCaller();
    return;
  }
  // Still held: wait for room or input (never past the stall's end), if the door has
  // only been asking and nothing else waits to be taken.
  if (waited < kSpinBeforeWaitMicros || written_ != writtenAtLastLook_ || inPos_ < in_.size()) return;
  int64_t wait = kTickMicros;
  if (stallMicros_ - waited < wait) wait = stallMicros_ - waited;
  pollfd fds[2] = {{inFd_, static_cast<short>(hungUp_ ? 0 : POLLIN), 0}, {outFd_, POLLOUT, 0}};
  if (outFd_ == inFd_) fds[0].events |= POLLOUT;
  const nfds_t count = outFd_ == inFd_ ? 1 : 2;
  if (::poll(fds, count, static_cast<int>((wait + 999) / 1000)) <= 0) return;
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadBlock();
  if ((fds[0].revents | (count == 2 ? fds[1].revents : 0)) & (POLLOUT | POLLERR | POLLHUP)) WriteOut(0);
}

// The caller stopped reading (a hung terminal, a connection nobody drains): as if it
// had hung up, so the door reaches its next prompt, sees no carrier and ends.
void StreamLine::GiveUpOnCaller() {
  stalled_ = true;
  broken_ = true;
  out_.clear();
  in_.clear();
  inPos_ = 0;
  HangUp();
  if (host_)
    host_->Diagnostic("skrib: " + name_ + ": the caller took nothing for " + std::to_string(stallMicros_ / 1'000'000) +
                      " seconds; treated as hung up");
}

bool StreamLine::CanWrite() { return Room() > 0; }

size_t StreamLine::Room() {
  if (broken_) return kOutputBuffer;  // taken and dropped
  if (out_.size() >= kOutputBuffer) WriteOut(0);
  if (out_.size() >= kOutputBuffer) return 0;
  const size_t room = kOutputBuffer - out_.size();
  return telnet_ ? (room + 1) / 2 : room;  // telnet may double a byte (IAC IAC, CR NUL); the limit is soft
}

void StreamLine::Write(uint8_t byte) {
  if (broken_ || outFd_ < 0) return;  // the caller is gone: dropped
  ++written_;
  if (telnet_) {
    WriteEncoded(byte);
    return;
  }
  out_.push_back(static_cast<char>(byte));  // every byte of the door's output passes here
  if (out_.size() >= kOutputBuffer) WriteOut(0);
}

void StreamLine::WriteBytes(const uint8_t* bytes, size_t count) {
  if (telnet_) {
    for (size_t i = 0; i < count; ++i) Write(bytes[i]);
    return;
  }
  if (broken_ || outFd_ < 0) return;  // the caller is gone: dropped
  written_ += count;
  const char* from = reinterpret_cast<const char*>(bytes);  // one block copy, not a loop
  out_.insert(out_.end(), from, from + count);
  if (out_.size() >= kOutputBuffer) WriteOut(0);
}

void StreamLine::WriteEncoded(uint8_t byte) {
  std::string wire;
  telnet_->Encode(byte, wire);
  Append(wire);
  if (out_.size() >= kOutputBuffer) WriteOut(0);
}

void StreamLine::Flush() {
  if (!out_.empty()) WriteOut(0);
  // A wait follows: the first poll after it must look at the descriptors, or a byte that
  // woke the wait stays unread for the rest of the interval while the wait spins on it.
  lastPollMicros_ = MonotonicMicros() - kPollInterval;
}

size_t StreamLine::Available() { return in_.size() - inPos_; }

size_t StreamLine::Read(uint8_t* dest, size_t max) {
  size_t n = 0;
  while (n < max && inPos_ < in_.size()) dest[n++] = static_cast<uint8_t>(in_[inPos_++]);
  // The last byte held is taken: a hang-up right behind it drops the carrier now.
  if (n > 0 && inPos_ == in_.size() && !hungUp_ && InputEnded(inFd_)) HangUp();
  return n;
}

ModemStatus StreamLine::Status() {
  ModemStatus s;
  s.dcd = StillCarrying();
  s.dsr = s.dcd;
  s.cts = OutputRoom();
  statusTold_ = true;
  toldCarrying_ = s.dcd;
  toldRoom_ = s.cts;
  return s;
}

// Only for the status answered above: a backend with a Status of its own never settles.
bool StreamLine::Settled() {
  return statusTold_ && inPos_ == in_.size() && StillCarrying() == toldCarrying_ && OutputRoom() == toldRoom_;
}

}  // namespace host
