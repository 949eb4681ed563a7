#include "host/lines/utf8_filter.h"

#include "host/cp437.h"

namespace host {

void Utf8Filter::Encode(uint8_t cp437, std::string& out) {
  // Control bytes travel as they are: a terminal acts on them, it does not draw them.
  if (cp437 < 0x20 || cp437 == 0x7F) {
    out.push_back(static_cast<char>(cp437));
    return;
  }
  AppendUtf8(out, Cp437ToUnicode(cp437));
}

void Utf8Filter::Emit(char32_t codePoint, std::string& out) {
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
    return;
  }
  const int byte = UnicodeToCp437(codePoint);
  out.push_back(byte >= 0x80 ? static_cast<char>(byte) : '?');  // a glyph below 80h is a control byte
}

void Utf8Filter::Decode(const uint8_t* data, size_t n, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = data[i];
    if (needed_ > 0) {
      if ((b & 0xC0) == 0x80) {
        codePoint_ = (codePoint_ << 6) | (b & 0x3F);
        if (--needed_ == 0) {
          // Overlong forms and surrogates are malformed (RFC 3629 section 3).
          const bool overlong = (length_ == 2 && codePoint_ < 0x80) || (length_ == 3 && codePoint_ < 0x800) ||
                                (length_ == 4 && codePoint_ < 0x10000);
          const bool bad = overlong || (codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF) || codePoint_ > 0x10FFFF;
          if (bad) out.push_back('?');
          else Emit(codePoint_, out);
        }
        continue;
      }
      out.push_back('?');  // cut short: the byte starts something new
      needed_ = 0;
    }
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if ((b & 0xE0) == 0xC0) {
      codePoint_ = b & 0x1F;
      needed_ = length_ = 2;
    } else if ((b & 0xF0) == 0xE0) {
      codePoint_ = b & 0x0F;
      needed_ = length_ = 3;
    } else if ((b & 0xF8) == 0xF0) {
      codePoint_ = b & 0x07;
      needed_ = length_ = 4;
    } else {
      out.push_back('?');  // a stray continuation byte, or F8h and above
      continue;
    }
    --needed_;
  }
}

void Utf8Filter::Finish(std::string& out) {
  if (needed_ > 0) out.push_back('?');
  needed_ = 0;
}

}  // namespace host
