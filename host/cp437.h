// Code page 437 and Unicode: the glyph of each of the 256 bytes, control range included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

char32_t Cp437ToUnicode(uint8_t byte);
// The byte for a code point, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t codePoint);
void AppendUtf8(std::string& out, char32_t codePoint);
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace host
