// The UTF-8 filter: code page 437 out as UTF-8; UTF-8 in as code page 437, with every byte
// that is no part of a well-formed sequence taken as code page 437.
#include <gtest/gtest.h>

#include <string>

#include "host/lines/utf8_filter.h"

namespace {

using host::Utf8Filter;

std::string Encoded(const std::string& cp437) {
  std::string out;
  for (char c : cp437) Utf8Filter::Encode(static_cast<uint8_t>(c), out);
  return out;
}

std::string Decoded(const std::string& utf8) {
  Utf8Filter f;
  std::string out;
  f.Decode(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), out);
  f.Finish(out);
  return out;
}

TEST(Utf8Filter, DoorBytesOut) {
  const struct {
    const char* what;
    std::string cp437, utf8;
  } cases[] = {
      {"start-up mark", "\xFE", "\u25A0"},
      {"the board's rule", "\xC4\xC4", "\u2500\u2500"},
      {"the chat's rule", "\xCD", "\u2550"},
      {"block graphics", "\xDB\xB0\xB1\xB2", "\u2588\u2591\u2592\u2593"},
      {"accented letters", "\x81\x94\x9A", "\u00FC\u00F6\u00DC"},
      {"ASCII as it is", "Care to view? (Y/N)", "Care to view? (Y/N)"},
      // Controls and escape sequences must act on the terminal, not be drawn.
      {"escape sequence", "\x1B[1;33m", "\x1B[1;33m"},
      {"line end, bell, backspace, form feed", "\r\n\a\b\f", "\r\n\a\b\f"},
      {"DEL stays a control", "\x7F", "\x7F"},
      {"no-break space", "\xFF", "\u00A0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(c.cp437), c.utf8) << c.what;
}

TEST(Utf8Filter, CallerBytesIn) {
  const struct {
    const char* what;
    std::string utf8, cp437;
  } cases[] = {
      {"ASCII", "y\r", "y\r"},
      {"two-byte letters", "M\u00FCller K\u00F6ln", "M\x81ller K\x94ln"},
      {"three-byte box drawing", "\u2500\u2550\u25A0", "\xC4\xCD\xFE"},
      {"Greek and maths that the code page has", "\u03B1\u00DF\u03C0\u221E", "\xE0\xE1\xE3\xEC"},
      {"unmappable: euro sign", "\u20AC", "?"},
      {"unmappable: a four-byte emoji", "\U0001F600", "?"},
      // A glyph that code page 437 keeps below 80h is a control byte: the caller never types it.
      {"smiley glyph is not Ctrl-A", "\u263A", "?"},
      // Bytes that are no part of a well-formed sequence are a code page 437 caller's
      // own: they stay as they came.
      {"cp437 letters typed as they are", "\x8E\x99\x9A \x82", "\x8E\x99\x9A \x82"},
      {"cp437 box drawing that is no UTF-8", "\xC4\xC4\xCD", "\xC4\xC4\xCD"},
      {"stray continuation byte", "a\x80" "b", "a\x80" "b"},
      {"a lead byte cut short by ASCII", "\xC3" "a", "\xC3" "a"},
      {"a lead byte cut short by another lead", "\xE2\x94\xC3\xBC", "\xE2\x94\x81"},
      {"overlong slash", "\xC0\xAF", "\xC0\xAF"},
      {"overlong three-byte form", "\xE0\x80\xAF", "\xE0\x80\xAF"},
      {"surrogate half", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"F8h and above", "\xF8\xFF" "x", "\xF8\xFF" "x"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"cut off at the end of input", "ok\xE2\x94", "ok\xE2\x94"},
      {"escape sequence of a cursor report", "\x1B[24;80R", "\x1B[24;80R"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decoded(c.utf8), c.cp437) << c.what;
}

TEST(Utf8Filter, SequencesSplitAcrossReadsAtEveryPoint) {
  const std::string utf8 = "\u2500x\u00FC\u2550\U0001F600\u25A0y";
  const std::string want = "\xC4x\x81\xCD?\xFEy";
  for (size_t cut1 = 0; cut1 <= utf8.size(); ++cut1) {
    for (size_t cut2 = cut1; cut2 <= utf8.size(); ++cut2) {
      Utf8Filter f;
      std::string out;
      const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
      f.Decode(p, cut1, out);
      f.Decode(p + cut1, cut2 - cut1, out);
      f.Decode(p + cut2, utf8.size() - cut2, out);
      f.Finish(out);
      EXPECT_EQ(out, want) << "cuts at " << cut1 << " and " << cut2;
    }
  }
  // Byte by byte, as a slow link delivers it.
  Utf8Filter f;
  std::string out;
  for (char c : utf8) f.Decode(reinterpret_cast<const uint8_t*>(&c), 1, out);
  EXPECT_EQ(out, want);
}

TEST(Utf8Filter, EveryDoorByteComesBack) {
  // Each printable code page 437 byte survives the round trip a caller's echo makes.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Decoded(Encoded(one)), one) << "byte " << b;
  }
}

}  // namespace
