#include "host/lines/utf8_filter.h"

#include "host/cp437.h"

namespace host {
namespace {

// The sequence length a lead byte starts; 0 for a byte that starts none (ASCII, a
// continuation byte, C0h/C1h that only make overlong forms, F5h and above).
int SequenceLength(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Whether `b` may follow the bytes held so far: RFC 3629 section 4 narrows the second
// byte after E0h, EDh, F0h and F4h, which rules out overlong forms, surrogates and code
// points beyond U+10FFFF before they are whole.
bool Continues(const uint8_t* held, int count, uint8_t b) {
  if (count == 1) {
    switch (held[0]) {
      case 0xE0: return b >= 0xA0 && b <= 0xBF;
      case 0xED: return b >= 0x80 && b <= 0x9F;
      case 0xF0: return b >= 0x90 && b <= 0xBF;
      case 0xF4: return b >= 0x80 && b <= 0x8F;
      default: break;
    }
  }
  return b >= 0x80 && b <= 0xBF;
}

}  // namespace

void Utf8Filter::Encode(uint8_t cp437, std::string& out) {
  // Control bytes travel as they are: a terminal acts on them, it does not draw them.
  if (cp437 < 0x20 || cp437 == 0x7F) {
    out.push_back(static_cast<char>(cp437));
    return;
  }
  AppendUtf8(out, Cp437ToUnicode(cp437));
}

void Utf8Filter::Take(uint8_t b, std::string& out) {
  if (count_ > 0) {
    if (Continues(held_, count_, b)) {
      held_[count_++] = b;
      codePoint_ = (codePoint_ << 6) | (b & 0x3F);
      if (count_ < length_) return;
      count_ = 0;
      const int byte = UnicodeToCp437(codePoint_);
      out.push_back(byte >= 0x80 ? static_cast<char>(byte) : '?');  // a glyph below 80h is a control byte
      return;
    }
    Finish(out);  // broken off: those bytes were code page 437 after all
  }
  length_ = SequenceLength(b);
  if (length_ == 0) {
    out.push_back(static_cast<char>(b));
    return;
  }
  held_[0] = b;
  count_ = 1;
  codePoint_ = b & (length_ == 2 ? 0x1F : length_ == 3 ? 0x0F : 0x07);
}

void Utf8Filter::Decode(const uint8_t* data, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) Take(data[i], out);
}

void Utf8Filter::Finish(std::string& out) {
  for (int i = 0; i < count_; ++i) out.push_back(static_cast<char>(held_[i]));
  count_ = 0;
}

}  // namespace host
