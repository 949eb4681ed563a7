/*
 * Turns a board entry into the text of an echomail message, and a received message back into a
 * post. OnelinerMessageText and ParseOneliner are the two directions and must agree on the body
 * lines. A parsed post still holds what its sender wrote: BoardLine makes a value fit for the
 * board, MsgIdFrom tells whether a given address made the post, and SeenKey gives the key by which
 * a repeat is known. Nothing here touches a file or keeps state between calls.
 */
#include "app/ibbs/oneliner.h"

#include <cstdio>
#include <vector>

#include "host/lines/utf8_filter.h"

namespace ibbs {
namespace {

// Only A to Z change. Bytes above 7Fh, such as code page 437 letters, stay as they are whatever
// the locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Only the first value is trimmed, so the second has to come without blanks at its ends.
bool SameIgnoringCase(std::string_view a, std::string_view b) { return Lower(Trim(a)) == Lower(b); }

// "Key: value" with the key matched without regard to case; the value trimmed.
bool Field(std::string_view line, std::string_view key, std::string& value) {
  // The colon has to follow the key at once, so "Author : x" does not match. The size is tested
  // first so that the byte after the key exists.
  if (line.size() < key.size() + 1 || Lower(line.substr(0, key.size())) != Lower(key) || line[key.size()] != ':')
    return false;
  value = std::string(Trim(line.substr(key.size() + 1)));
  return true;
}

std::string FromUtf8(const std::string& s) {
  host::Utf8Filter filter;
  std::string out;
  filter.Decode(reinterpret_cast<const uint8_t*>(s.data()), s.size(), out);
  filter.Finish(out);
  return out;
}

// ISO 8859-1's bytes are the first 256 code points.
std::string Latin1AsUtf8(const std::string& s) {
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // The top two bits go into the lead byte and the low six into the next: E9h becomes C3h A9h.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

// Passing an earlier result as h carries the hash on over a further value, as SeenKey does.
uint64_t Fnv1a(std::string_view s, uint64_t h = 1469598103934665603ULL) {
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace

std::string MsgIdValue(const FtnAddress& ours, uint32_t serial) {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", serial);
  return FormatFtnAddress(ours) + " " + hex;
}

std::string OnelinerMessageText(const std::string& area, const FtnAddress& ours, uint32_t serial,
                                const std::string& author, const std::string& source, const std::string& text,
                                const std::string& origin) {
  std::string t;
  t += "AREA:" + area + "\r";
  t += "\x01MSGID: " + MsgIdValue(ours, serial) + "\r";
  // The literal is in two pieces because C is a hex digit: in one piece, \x01C would be read as
  // the single character 1Ch.
  t += "\x01" "CHRS: CP437 2\r";
  t += "Author: " + author + "\r";
  t += "Source: " + source + "\r";
  t += "Oneliner: " + text + "\r";
  t += std::string(kTearLine) + "\r";
  const std::string tail = " (" + FormatFtnAddress(ours) + ")";
  const std::string head = " * Origin: ";
  // The origin text is cut and the address never is. For 21:1/100 head and tail take 11 characters
  // each, which leaves 57. The comparison comes first because the unsigned subtraction would wrap
  // with a very long address.
  const size_t room = 79 > head.size() + tail.size() ? 79 - head.size() - tail.size() : 0;
  t += head + origin.substr(0, room) + tail + "\r";
  return t;
}

// The result is built in a local and moved out at the end, so post is untouched when this returns
// false.
bool ParseOneliner(const StoredMessage& m, Oneliner& post) {
  if (!SameIgnoringCase(m.toName, kOnelinerTo) || !SameIgnoringCase(m.subject, kOnelinerSubject)) return false;
  Oneliner p;
  bool haveAuthor = false, haveSource = false, utf8 = false, latin1 = false;
  std::vector<std::string> lines;
  const std::string_view all = m.text;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(at, end - at);
    at = end + 1;
    if (end < all.size() && all[end] == '\r' && at < all.size() && all[at] == '\n') ++at;  // CR LF is one line end
    std::string value;
    if (!line.empty() && line.front() == '\x01') {
      line.remove_prefix(1);
      if (Field(line, "MSGID", value)) p.msgid = value.substr(0, 128);
      else if (Field(line, "CHRS", value) || Field(line, "CHARSET", value)) {
        // The value may carry a level after the name, as in "UTF-8 4", so it is cut at the first
        // blank. Both flags are set anew each time, so the last such kludge decides.
        const std::string cs = Lower(value.substr(0, value.find(' ')));
        utf8 = cs == "utf-8" || cs == "utf8";
        latin1 = cs == "latin-1" || cs == "iso-8859-1";
      }
      continue;
    }
    // The first Author: and the first Source: line count even when empty. An empty one therefore
    // makes the message fail below, whatever lines follow.
    if (!haveAuthor && Field(line, "Author", value)) {
      p.author = value;
      haveAuthor = true;
    } else if (!haveSource && Field(line, "Source", value)) {
      p.source = value;
      haveSource = true;
    } else if (lines.size() < kOnelinerLinesMax && Field(line, "Oneliner", value)) {
      lines.push_back(value);
    }
  }
  if (p.author.empty() || p.source.empty() || lines.empty()) return false;
  for (const std::string& l : lines) p.text += (p.text.empty() ? "" : " ") + l;
  if (utf8 || latin1) {
    // Done after the whole body is read, so the kludge may stand anywhere in it. Latin-1 goes by
    // way of UTF-8 so that one filter serves both.
    for (std::string* value : {&p.author, &p.source, &p.text}) *value = FromUtf8(latin1 ? Latin1AsUtf8(*value) : *value);
  }
  post = std::move(p);
  return true;
}

std::string BoardLine(std::string_view v, bool colourCodes, size_t max) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    const auto b = static_cast<unsigned char>(v[i]);
    if (b == 27) {
      // ESC [ parameters intermediates final (ECMA-48 5.4): the whole sequence goes.
      if (i + 1 < v.size() && v[i + 1] == '[') {
        // For ESC [1;31m, j stops at the m and the whole sequence is passed over. When no valid
        // final byte follows, i stays just before j, so the byte there is still judged by the
        // rules below.
        size_t j = i + 2;
        while (j < v.size() && static_cast<unsigned char>(v[j]) >= 0x20 && static_cast<unsigned char>(v[j]) <= 0x3F) ++j;
        if (j < v.size() && static_cast<unsigned char>(v[j]) >= 0x40 && static_cast<unsigned char>(v[j]) <= 0x7E) i = j;
        else i = j - 1;
      }
      continue;
    }
    if (b < 32 || b == 127) continue;
    // With codes off "|08Hi" becomes "Hi", while a bar without two digits after it is kept.
    if (!colourCodes && b == '|' && i + 2 < v.size() && v[i + 1] >= '0' && v[i + 1] <= '9' && v[i + 2] >= '0' &&
        v[i + 2] <= '9') {
      i += 2;
      continue;
    }
    out.push_back(static_cast<char>(b));
  }
  // Trimmed before the cut, so that leading blanks do not use up the room.
  return std::string(Trim(out).substr(0, max));
}

bool MsgIdFrom(std::string_view msgid, const FtnAddress& address) {
  std::string_view first = Trim(msgid);
  first = first.substr(0, first.find_first_of(" \t"));
  first = first.substr(0, first.find('@'));
  FtnAddress a;
  return ParseFtnAddress(first, a) && a.SameNode(address);
}

std::string SeenKey(const Oneliner& post) {
  if (!post.msgid.empty()) {
    std::string key = "id ";
    bool blank = false;
    // A run of blanks is written as one, and only once another character follows: "21:1/100
    // 0000ABCD" gives "id 21:1/100 0000abcd".
    for (char c : Lower(Trim(post.msgid))) {
      if (c == ' ' || c == '\t') {
        blank = true;
        continue;
      }
      if (blank) key.push_back(' ');
      blank = false;
      key.push_back(c);
    }
    return key;
  }
  char hex[17];
  // Hashed from the inside out: author, NUL, source, NUL, text. Without the NULs, "ab" and "c"
  // would give the same hash as "a" and "bc".
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(
                    Fnv1a(post.text, Fnv1a(std::string_view("\0", 1), Fnv1a(post.source, Fnv1a(std::string_view("\0", 1), Fnv1a(post.author)))))));
  return std::string("hash ") + hex;
}

}  // namespace ibbs
