// What every descriptor-backed line shares: input read in blocks when poll says it is
// there, output collected per burst and written when the door waits, when the buffer
// fills and at the end; optional telnet; DCD while the far side is connected (and until
// what it sent before hanging up has been taken), CTS while the output buffer has room.
// A far side that takes nothing for the stall period while output waits is gone: the
// carrier drops and output is dropped from then on, so the door's sends end at once.
// Only for sockets and pipes: on a tty line CTS is the modem's flow control, and how long
// it holds is the modem's business. The system calls underneath are a StreamIo's
// (stream_io.h), so these rules are the same on every system.
//
// Everything is bounded, whatever the far side does. Input: what has been read and not
// yet taken by the door (telnet commands included) is held up to a limit, and beyond it
// the far side waits, its descriptor no longer watched. Telnet commands are decoded no
// faster than the door's rate would carry them as data, and only while their answers
// have room. Output: what waits for the far side, answers included, has a fixed cap; the
// door's own bytes are held back (CTS) at a burst, and answers may fill the rest. Only
// the far side taking the door's own bytes counts as taking for the stall rule: reading
// the answers to its own commands does not keep a caller alive.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "host/host.h"
#include "host/lines/line.h"
#include "host/lines/line_config.h"
#include "host/lines/stream_io.h"
#include "host/lines/telnet.h"

namespace host {

class StreamLine : public Line {
 public:
  ~StreamLine() override;

  bool CanWrite() override;
  size_t Room() override;
  void Write(uint8_t byte) override;
  void WriteBytes(const uint8_t* bytes, size_t count) override;
  void Flush() override;
  size_t Available() override;
  size_t Read(uint8_t* dest, size_t max) override;
  void SetModemControl(bool, bool) override {}
  ModemStatus Status() override;
  void SetFormat(const LineSettings& settings) override;
  void Poll() override;
  int PollFd() const override { return io_ ? io_->PollFd() : -1; }
  bool Settled() override;
  void Close() override;

  // The far side took nothing for the stall period and has been given up on.
  bool Stalled() const { return stalled_; }
  // Bytes the line holds: output waiting for the far side, input waiting for the door.
  size_t OutputHeld() const { return out_.size(); }
  size_t InputHeld() const { return (in_.size() - inPos_) + (raw_.size() - rawPos_); }

 protected:
  StreamLine(std::string name, bool telnet);
  explicit StreamLine(const LineConfig& config);
  // The backend has its connection: start moving bytes.
  void Start(Host& host, std::unique_ptr<StreamIo> io);
  // ... on descriptors (fd_io.cpp; not on Windows); closed at the end when `closeAtEnd`.
  void Start(Host& host, int inFd, int outFd, bool closeAtEnd);
  // The far side's input has ended (end of file, a reset, a hang-up).
  void HangUp();
  bool HungUp() const { return hungUp_; }
  bool StillCarrying() const;  // connected, or input left from before the hang-up
  bool OutputRoom() const;
  // Called from Poll at most once a millisecond, for backends with more to look at.
  virtual void PollMore() {}
  const std::string& name() const { return name_; }

 private:
  void ReadBlock();
  void WriteOut(int waitMillis);
  // Telnet: decode what the far side sent, as far as the command pace and the room for
  // answers allow; `all`: everything, answers that find no room dropped (after a hang-up).
  void DecodeHeld(bool all = false);
  void AppendAnswers(const std::string& bytes);
  // The first `count` bytes of output went out: how many of them were the door's own.
  size_t TakeOutput(size_t count);
  void DropOutput();
  // Watch the input descriptor exactly while the line would read it.
  void UpdateWatch();
  bool InputRoom() const { return !hungUp_ && InputHeld() < kInputHoldLimit; }
  // Output is full and the far side took nothing at the last try: count the stall, give
  // up on the caller at its end, and otherwise wait a little for the descriptor.
  void WhileOutputWaits();
  void GiveUpOnCaller();

  std::string name_;
  Host* host_ = nullptr;
  std::unique_ptr<StreamIo> io_;  // none until Start
  bool watching_ = false;
  bool hungUp_ = false;  // the far side's input has ended: no carrier
  bool broken_ = false;  // writes fail: output is dropped
  static constexpr size_t kInputHoldLimit = 64 * 1024;
  bool closed_ = false;
  std::string in_;  // input for the door, from inPos_ on
  size_t inPos_ = 0;
  std::string raw_;  // telnet: what the far side sent, not yet decoded, from rawPos_ on
  size_t rawPos_ = 0;
  std::string out_;
  std::string scratch_;
  uint64_t outStart_ = 0;  // how many bytes of output came before out_[0]
  // Telnet answers in out_, as [begin, end) in the same count, oldest first.
  std::deque<std::pair<uint64_t, uint64_t>> answers_;
  double commandCredit_;       // telnet command bytes that may be decoded now
  int64_t creditAt_ = -1;      // host clock of the last credit
  int64_t characterMicros_ = 0;  // one character at the door's rate and format; 0: not set
  int64_t lastPollMicros_ = -1'000'000;
  uint64_t written_ = 0;            // bytes the door has written
  uint64_t writtenAtLastLook_ = 0;  // ... as of the last look at the descriptors
  uint64_t writtenAtLastPoll_ = 0;  // ... as of the last poll
  unsigned quietPolls_ = 0;         // polls since the door last wrote
  bool statusTold_ = false;         // Status() answered, with:
  bool toldCarrying_ = false;
  bool toldRoom_ = false;
  // How long output may wait on a far side that takes nothing (host clock); 0, as on a
  // tty line or a line made without a config: forever, and the line never waits in a poll.
  int64_t stallMicros_ = 0;
  // How long output has waited (host clock) since the far side last took any of the
  // door's bytes, or everything; the clock runs only while output waits (CTS low).
  int64_t heldMicros_ = 0;
  int64_t heldLookAt_ = -1;  // the last look that found output waiting; -1: none since
  bool stalled_ = false;       // given up on: no carrier, output dropped
  std::optional<TelnetCodec> telnet_;
};

// Monotonic microseconds, for rate limits that must not read the door's clock.
int64_t MonotonicMicros();

}  // namespace host
