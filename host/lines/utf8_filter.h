// Code page 437 to UTF-8 on the way out and UTF-8 to code page 437 on the way in, for a
// caller on a modern terminal. The input side serves both kinds of caller on one line: a
// well-formed UTF-8 sequence (RFC 3629) becomes its code page 437 character, "?" where
// the code page has none, and every byte that is not part of one is taken as code page
// 437 itself (an "Ä" typed on a code page 437 terminal stays byte 8Eh). A sequence split
// across reads is kept until it is whole or broken.
#pragma once

#include <cstdint>
#include <string>

namespace host {

class Utf8Filter {
 public:
  // The UTF-8 form of one door byte, appended to out.
  static void Encode(uint8_t cp437, std::string& out);
  // Bytes from the caller; whole characters are appended to out as code page 437.
  void Decode(const uint8_t* data, size_t n, std::string& out);
  // The start of a sequence is held, waiting for the rest.
  bool Holding() const { return count_ > 0; }
  // No more is coming (the input ended, or waited too long): what is held goes out as
  // the code page 437 bytes it is.
  void Finish(std::string& out);

 private:
  void Take(uint8_t b, std::string& out);
  uint8_t held_[4] = {};
  int count_ = 0;   // bytes of the sequence held so far
  int length_ = 0;  // bytes the sequence will have
  char32_t codePoint_ = 0;
};

}  // namespace host
