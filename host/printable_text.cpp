/*
 * Gives each input byte exactly one form, testing for control bytes first so that the quote and
 * ASCII branches see only printable characters.
 */
#include "host/printable_text.h"

#include <cstdio>

#include "host/cp437.h"

namespace host {

std::string PrintableText(std::string_view cp437, bool quoted) {
  std::string out;
  for (char c : cp437) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b == 127) {
      // Four characters and the terminating null: byte 1Bh becomes \x1B.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else if (quoted && (c == '"' || c == '\\')) {
      out.push_back('\\');
      out.push_back(c);
    } else if (b < 128) {
      out.push_back(c);
    } else {
      host::AppendUtf8(out, host::Cp437ToUnicode(b));
    }
  }
  return out;
}

}  // namespace host
