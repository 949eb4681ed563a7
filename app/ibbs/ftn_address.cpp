/*
 * Parses and formats FTN addresses. The parser works front to back on a view of the text: each
 * helper checks what stands first and, when it fits, cuts it off, so the next step starts at the
 * next part. Whatever is left at the end makes the address invalid.
 */
#include "app/ibbs/ftn_address.h"

namespace ibbs {
namespace {

// Decimal digits up to `stop` (or the end): at most five of them, at most 65535.
bool TakeNumber(std::string_view& text, uint16_t& value) {
  size_t i = 0;
  uint32_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // A sixth digit fails before it is added, so v stays at or below 99999 and cannot overflow:
    // 00021 passes, 000021 does not.
    if (i == 5) return false;
    v = v * 10 + static_cast<uint32_t>(text[i] - '0');
    ++i;
  }
  if (i == 0 || v > 0xFFFF) return false;
  value = static_cast<uint16_t>(v);
  text.remove_prefix(i);
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

bool ParseFtnAddress(std::string_view text, FtnAddress& address) {
  // Filled locally, so the caller's address is unchanged on failure.
  FtnAddress a;
  if (!TakeNumber(text, a.zone) || !TakeChar(text, ':') || !TakeNumber(text, a.net) || !TakeChar(text, '/') ||
      !TakeNumber(text, a.node))
    return false;
  if (TakeChar(text, '.') && !TakeNumber(text, a.point)) return false;
  if (TakeChar(text, '@')) {
    if (text.empty() || text.size() > 32) return false;
    for (char c : text) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.';
      if (!ok) return false;
    }
    a.domain = std::string(text);
    text = {};
  }
  if (!text.empty() || a.zone == 0) return false;
  address = a;
  return true;
}

std::string FormatFtnAddress(const FtnAddress& a) {
  std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

}  // namespace ibbs
