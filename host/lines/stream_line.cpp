#include "host/lines/stream_line.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string>

namespace host {
namespace {

constexpr size_t kOutputBuffer = 4096;  // one burst; CTS drops while it is full
// All the output a line holds, telnet answers included: the door's bytes stop at the
// burst above, answers may fill the rest.
constexpr size_t kOutputCap = 2 * kOutputBuffer;
// A negotiation split across reads is answered when its last byte comes: room is kept
// for that answer beyond the bytes being decoded.
constexpr size_t kLongestAnswer = 3;
constexpr size_t kInputBlock = 4096;
// Telnet commands that may be decoded at once beyond the pace (a client's opening
// negotiation is a few dozen bytes); then one per character time at the door's rate.
constexpr double kCommandBurst = 4096;
// The pace when the door has set no rate: the fastest a PC's UART runs (115200 bit/s,
// ten bits a character).
constexpr int64_t kFastestCharacterMicros = 87;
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

// What was taken goes before more is added, once it is half of the buffer, so that a
// buffer that never quite empties stays within twice what it holds.
void Compact(std::string& buffer, size_t& taken) {
  if (taken == buffer.size()) {
    buffer.clear();
    taken = 0;
  } else if (taken > 0 && taken >= buffer.size() / 2) {
    buffer.erase(0, taken);
    taken = 0;
  }
}

}  // namespace

int64_t MonotonicMicros() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1'000'000LL + t.tv_nsec / 1000;
}

StreamLine::StreamLine(std::string name, bool telnet) : name_(std::move(name)), commandCredit_(kCommandBurst) {
  if (telnet) telnet_.emplace();
}

StreamLine::StreamLine(const LineConfig& config) : StreamLine(config.text, config.telnet) {
  stallMicros_ = config.stallSeconds * 1'000'000LL;
}

StreamLine::~StreamLine() {
  // The host may be gone by now: only the connection is touched (and let go of by io_).
  if (!broken_ && io_) WriteOut(kFinalFlushMillis);
}

void StreamLine::Start(Host& host, std::unique_ptr<StreamIo> io) {
  host_ = &host;
  closed_ = false;
  io_ = std::move(io);
  UpdateWatch();
  out_.reserve(kOutputCap + 64);
  if (telnet_) AppendAnswers(telnet_->Greeting());
  WriteOut(0);
}

void StreamLine::Close() {
  if (!broken_ && io_) WriteOut(kFinalFlushMillis);
  closed_ = true;
  UpdateWatch();
}

void StreamLine::HangUp() {
  if (hungUp_) return;
  hungUp_ = true;
  // An ended descriptor is always readable: the host's waits must stop watching it.
  UpdateWatch();
  // Nothing more comes: what the far side sent before is decoded now, so that its data
  // is there to be taken while the carrier lasts.
  DecodeHeld(true);
}

void StreamLine::UpdateWatch() {
  const bool want = host_ && !closed_ && io_ && InputRoom();
  if (want == watching_) return;
  io_->Watch(*host_, want);
  watching_ = want;
}

bool StreamLine::StillCarrying() const { return !hungUp_ || InputHeld() > 0; }

bool StreamLine::OutputRoom() const { return broken_ || out_.size() < kOutputBuffer; }

void StreamLine::ReadBlock() {
  if (!InputRoom()) return;
  char buf[kInputBlock];
  const size_t want = std::min(sizeof buf, kInputHoldLimit - InputHeld());
  const ssize_t n = io_->ReadSome(buf, want);
  if (n == 0) {
    HangUp();
    return;
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) HangUp();  // reset, EIO
    return;
  }
  if (telnet_) {
    Compact(raw_, rawPos_);
    raw_.append(buf, static_cast<size_t>(n));
  } else {
    Compact(in_, inPos_);
    in_.append(buf, static_cast<size_t>(n));
  }
  DecodeHeld();
  // A short read may have a hang-up right behind it: see it now, so the carrier drops
  // as soon as the door has taken the last bytes.
  if (static_cast<size_t>(n) < want && io_->InputEnded()) HangUp();
  UpdateWatch();
}

void StreamLine::SetFormat(const LineSettings& settings) {
  const int bits = 1 + settings.dataBits + (settings.parity == 'N' ? 0 : 1) + settings.stopBits;
  characterMicros_ = static_cast<int64_t>(bits) * settings.divisor * 1'000'000 / 115'200;
}

void StreamLine::DecodeHeld(bool all) {
  if (!telnet_ || rawPos_ == raw_.size()) return;
  size_t budget = std::numeric_limits<size_t>::max();
  size_t n = raw_.size() - rawPos_;
  if (!all) {
    // Each command byte answered costs at most one byte of answer.
    const size_t room = broken_ ? kOutputCap : kOutputCap - std::min(out_.size(), kOutputCap);
    n = std::min(n, room > kLongestAnswer ? room - kLongestAnswer : 0);
    if (n == 0) return;
    const int64_t now = host_ ? host_->NowMicros() : 0;
    const int64_t per = characterMicros_ > 0 ? characterMicros_ : kFastestCharacterMicros;
    if (creditAt_ >= 0 && now > creditAt_)
      commandCredit_ = std::min(kCommandBurst, commandCredit_ + static_cast<double>(now - creditAt_) / static_cast<double>(per));
    creditAt_ = now;
    budget = static_cast<size_t>(commandCredit_);
  }
  const size_t before = budget;
  std::string& answers = scratch_;  // kept, so that decoding allocates nothing once warm
  answers.clear();
  Compact(in_, inPos_);
  const size_t taken =
      telnet_->Decode(reinterpret_cast<const uint8_t*>(raw_.data()) + rawPos_, n, in_, answers, budget);
  if (!all) commandCredit_ -= static_cast<double>(before - budget);
  rawPos_ += taken;
  if (rawPos_ == raw_.size()) {
    raw_.clear();
    rawPos_ = 0;
  }
  if (all && out_.size() + answers.size() > kOutputCap) return;
  AppendAnswers(answers);
}

void StreamLine::WriteOut(int waitMillis) {
  const int64_t deadline = MonotonicMicros() + waitMillis * 1000LL;
  size_t done = 0;
  while (done < out_.size() && !broken_) {
    const ssize_t n = io_->WriteSome(out_.data() + done, out_.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // Nobody is left to read it: what is sent from now on is dropped, unwaited.
      broken_ = true;
      DropOutput();
      HangUp();
      return;
    }
    const int64_t left = deadline - MonotonicMicros();
    if (left <= 0) break;
    io_->WaitForRoom(static_cast<int>((left + 999) / 1000));
  }
  // The far side is taking: it took some of the door's own bytes, or everything.
  if (TakeOutput(done) > 0 || out_.empty()) {
    heldMicros_ = 0;
    heldLookAt_ = -1;
  }
}

size_t StreamLine::TakeOutput(size_t count) {
  if (count == 0) return 0;
  const uint64_t end = outStart_ + count;
  size_t answers = 0;
  while (!answers_.empty() && answers_.front().first < end) {
    auto& span = answers_.front();
    const uint64_t upTo = std::min(span.second, end);
    answers += static_cast<size_t>(upTo - span.first);
    if (upTo < span.second) {
      span.first = upTo;
      break;
    }
    answers_.pop_front();
  }
  out_.erase(0, count);
  outStart_ = end;
  return count - answers;
}

void StreamLine::DropOutput() {
  outStart_ += out_.size();
  out_.clear();
  answers_.clear();
}

void StreamLine::AppendAnswers(const std::string& bytes) {
  if (bytes.empty() || broken_) return;
  const uint64_t at = outStart_ + out_.size();
  if (!answers_.empty() && answers_.back().second == at) answers_.back().second += bytes.size();
  else answers_.emplace_back(at, at + bytes.size());
  out_ += bytes;
}

void StreamLine::Poll() {
  if (!io_) return;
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
    const StreamIo::Ready ready = io_->Wait(InputRoom(), !out_.empty(), 0);
    if (ready.input) ReadBlock();
    // Output goes out on a look when the buffer is full, or when the door has added
    // nothing since the last look (it spins without waiting, as in a timed read); while
    // it keeps writing, its burst waits for the wait or the full buffer.
    const bool due = !OutputRoom() || written_ == writtenAtLastLook_;
    if (!out_.empty() && due && ready.output) WriteOut(0);
    DecodeHeld();
    if (!OutputRoom()) WhileOutputWaits();
    else heldLookAt_ = -1;  // the clock stops while output does not wait
  }
  writtenAtLastLook_ = written_;
  UpdateWatch();
  PollMore();
}

void StreamLine::WhileOutputWaits() {
  if (!host_ || stallMicros_ <= 0) return;
  const int64_t now = host_->NowMicros();
  if (heldLookAt_ >= 0 && now > heldLookAt_) heldMicros_ += now - heldLookAt_;
  heldLookAt_ = now;
  const int64_t waited = heldMicros_;
  if (waited >= stallMicros_) {
    GiveUpOnCaller();
    return;
  }
  // Still held: wait for room or input (never past the stall's end), if the door has
  // only been asking and nothing else waits to be taken.
  if (waited < kSpinBeforeWaitMicros || written_ != writtenAtLastLook_ || inPos_ < in_.size()) return;
  int64_t wait = kTickMicros;
  if (stallMicros_ - waited < wait) wait = stallMicros_ - waited;
  const StreamIo::Ready ready = io_->Wait(InputRoom(), true, static_cast<int>((wait + 999) / 1000));
  if (ready.input) ReadBlock();
  if (ready.output || ready.hangUp) WriteOut(0);
}

// The caller stopped reading (a hung terminal, a connection nobody drains): as if it
// had hung up, so the door reaches its next prompt, sees no carrier and ends.
void StreamLine::GiveUpOnCaller() {
  stalled_ = true;
  broken_ = true;
  DropOutput();
  if (io_) io_->GiveUp();
  in_.clear();
  inPos_ = 0;
  raw_.clear();
  rawPos_ = 0;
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
  if (broken_ || !io_) return;  // the caller is gone: dropped
  ++written_;
  // The door is held back at the burst (CTS); a writer that never asks stops at the cap.
  if (out_.size() >= kOutputCap) WriteOut(0);
  if (out_.size() >= kOutputCap) return;
  if (telnet_) telnet_->Encode(byte, out_);
  else out_.push_back(static_cast<char>(byte));  // every byte of the door's output passes here
  if (out_.size() >= kOutputBuffer) WriteOut(0);
}

void StreamLine::WriteBytes(const uint8_t* bytes, size_t count) {
  if (broken_ || !io_) return;  // the caller is gone: dropped
  written_ += count;
  if (out_.size() >= kOutputCap) WriteOut(0);
  count = std::min(count, kOutputCap - std::min(out_.size(), kOutputCap));
  if (telnet_) {
    telnet_->Encode(bytes, count, out_);
  } else {
    const char* from = reinterpret_cast<const char*>(bytes);  // one block copy, not a loop
    out_.append(from, count);
  }
  if (out_.size() >= kOutputBuffer) WriteOut(0);
}

void StreamLine::Flush() {
  if (!out_.empty()) WriteOut(0);
  // A wait follows: the first poll after it must look at the descriptors, or a byte that
  // woke the wait stays unread for the rest of the interval while the wait spins on it.
  lastPollMicros_ = MonotonicMicros() - kPollInterval;
}

size_t StreamLine::Available() {
  if (inPos_ == in_.size()) DecodeHeld();
  return in_.size() - inPos_;
}

size_t StreamLine::Read(uint8_t* dest, size_t max) {
  if (inPos_ == in_.size()) DecodeHeld();
  size_t n = 0;
  while (n < max && inPos_ < in_.size()) dest[n++] = static_cast<uint8_t>(in_[inPos_++]);
  // The last byte held is taken: a hang-up right behind it drops the carrier now.
  if (n > 0 && InputHeld() == 0 && !hungUp_ && io_->InputEnded()) HangUp();
  UpdateWatch();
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
  return statusTold_ && InputHeld() == 0 && StillCarrying() == toldCarrying_ && OutputRoom() == toldRoom_;
}

}  // namespace host
