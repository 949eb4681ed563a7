// The local ANSI interpreter: every byte the door shows locally passes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

void AnsiWriteChar(uint8_t c);
// A text, exactly as AnsiWriteChar of each byte in turn, with runs of glyphs drawn at once.
void AnsiWrite(std::string_view text);

// A sequence being collected, from the ESC onward: at most 255 bytes, kept in place (a
// title's colour codes pass through here a byte at a time).
class EscapeText {
 public:
  static constexpr size_t kMax = 255;
  EscapeText() = default;
  EscapeText& operator=(std::string_view text) {
    size_ = text.size() < kMax ? text.size() : kMax;
    for (size_t i = 0; i < size_; ++i) bytes_[i] = text[i];
    return *this;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }
  void push_back(char c) {
    if (size_ < kMax) bytes_[size_++] = c;
  }
  char operator[](size_t i) const { return bytes_[i]; }
  std::string_view view() const { return {bytes_, size_}; }
  operator std::string_view() const { return view(); }  // NOLINT: read as text
  operator std::string() const { return std::string(view()); }  // NOLINT
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  char bytes_[kMax] = {};
  size_t size_ = 0;
};

// Its state, for the whole run.
extern EscapeText EscapeBuffer;
extern int16_t SavedRow;
extern int16_t SavedColumn;
