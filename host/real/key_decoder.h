// The bytes a terminal sends for a key, turned into the BIOS key bytes of host.h: an
// ordinary key as its byte, an extended key as 0 and its scan code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <string_view>

namespace host {

// How long a lone ESC waits for the rest of a sequence (or for the letter of Alt+letter).
inline constexpr int64_t kEscapeWaitMicros = 30'000;

// The first key at the front of `input`. `length` is the number of input bytes it takes
// (0: the front is the beginning of a sequence and more bytes are needed); `bios` is what
// it gives (empty for a sequence that has no BIOS key, which is swallowed). With `settled`
// no more bytes are coming for this key, so a lone ESC is ESC and a cut sequence is
// taken apart.
struct KeyMatch {
  size_t length = 0;
  std::string bios;
};
KeyMatch DecodeFront(std::string_view input, bool settled);

// The stream form: bytes fed as they arrive (with the time they arrived), keys taken one
// BIOS byte at a time.
class KeyDecoder {
 public:
  void Feed(std::string_view bytes, int64_t nowMicros);
  // Resolves what has waited for kEscapeWaitMicros without its continuation.
  void Settle(int64_t nowMicros);
  bool Available() const { return !out_.empty(); }
  uint8_t Take();
  // When Settle next has work to do; int64 max when nothing is pending.
  int64_t SettleDeadline() const;

 private:
  void Decode(bool settled);

  std::string pending_;
  int64_t lastByteAt_ = 0;
  bool discarding_ = false;
  std::deque<uint8_t> out_;
};

}  // namespace host
