// Code page 437 to UTF-8 on the way out and UTF-8 to code page 437 on the way in, for a
// caller on a modern terminal. A sequence split across reads is kept until it is whole;
// what code page 437 cannot show, and malformed input, becomes "?".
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
  // The caller's input has ended: a sequence cut off there becomes "?".
  void Finish(std::string& out);

 private:
  void Emit(char32_t codePoint, std::string& out);
  char32_t codePoint_ = 0;
  int needed_ = 0;       // continuation bytes still to come
  int length_ = 0;       // bytes in the sequence being read
};

}  // namespace host
