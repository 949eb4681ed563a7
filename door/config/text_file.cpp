#include "door/config/text_file.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 4096;
constexpr uint8_t kCtrlZ = 26;
constexpr size_t kMaxTokenLength = 32;
constexpr int kNoByte = -1;

// The next byte without taking it; kNoByte at the physical end or in front of Ctrl-Z.
int PeekByte(TextFile& f) {
  if (f.position == f.filled) {
    if (f.physicalEnd) return kNoByte;
    size_t got = 0;
    if (int err = pc::dos::Read(f.handle, f.buffer.data(), f.buffer.size(), got)) {
      if (!f.error) f.error = err;
      f.physicalEnd = true;
      return kNoByte;
    }
    f.position = 0;
    f.filled = got;
    if (got == 0) {
      f.physicalEnd = true;
      return kNoByte;
    }
  }
  const uint8_t b = f.buffer[f.position];
  return b == kCtrlZ ? kNoByte : b;
}

void TakeByte(TextFile& f) { ++f.position; }

// Reads are refused while an error stands or the file is not open for input.
bool Usable(TextFile& f) {
  if (f.error) return false;
  if (!f.isOpen) {
    f.error = pc::dos::kFileNotOpenForInput;
    return false;
  }
  return true;
}

// Take a line end if one stands here; true when one did.
bool TakeLineEnd(TextFile& f, int b) {
  if (b == '\r') {
    TakeByte(f);
    if (PeekByte(f) == '\n') TakeByte(f);
    return true;
  }
  if (b == '\n' && f.lineEnds == LineEnds::kCrOrLf) {
    TakeByte(f);
    return true;
  }
  return false;
}

// How many bytes from the position on are ordinary text: up to a CR, an LF in the kCrOrLf
// mode, a Ctrl-Z or the end of what the buffer holds.
size_t OrdinaryRun(const TextFile& f) {
  const uint8_t* const from = f.buffer.data() + f.position;
  const uint8_t* stop = f.buffer.data() + f.filled;
  for (const uint8_t mark : {uint8_t{'\r'}, kCtrlZ, uint8_t{'\n'}}) {
    if (mark == '\n' && f.lineEnds != LineEnds::kCrOrLf) continue;
    if (const void* found = std::memchr(from, mark, static_cast<size_t>(stop - from))) stop = static_cast<const uint8_t*>(found);
  }
  return static_cast<size_t>(stop - from);
}

void SkipRestOfLine(TextFile& f) {
  for (;;) {
    const int b = PeekByte(f);
    if (b == kNoByte || TakeLineEnd(f, b)) return;
    TakeByte(f);
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int TextOpen(TextFile& file, std::string_view dosPath, LineEnds lineEnds) {
  file = TextFile{};
  file.lineEnds = lineEnds;
  if (dosPath.empty()) return pc::dos::kFileNotFound;  // never standard input
  pc::dos::Handle h;
  if (int err = pc::dos::Open(dosPath, pc::dos::OpenMode::kRead, h)) return err;
  file.handle = h;
  file.isOpen = true;
  file.buffer.resize(kBufferSize);
  return 0;
}

int TextClose(TextFile& file) {
  if (!file.isOpen) return pc::dos::kFileNotOpen;
  const int err = pc::dos::Close(file.handle);
  file.isOpen = false;
  file.handle = pc::dos::kNoHandle;
  return err;
}

std::string TextReadLine(TextFile& f, size_t maxLength) {
  std::string line;
  if (!Usable(f)) return line;
  for (;;) {
    const int b = PeekByte(f);  // refills the buffer at its end
    if (b == kNoByte || TakeLineEnd(f, b)) break;
    // The ordinary bytes up to the next line end, Ctrl-Z or the buffer's end, at once;
    // past maxLength they are taken and dropped.
    const size_t run = OrdinaryRun(f);
    line.append(reinterpret_cast<const char*>(f.buffer.data() + f.position),
                std::min(run, maxLength - std::min(maxLength, line.size())));
    f.position += run;
  }
  return line;
}

void TextSkipLine(TextFile& f) {
  if (Usable(f)) SkipRestOfLine(f);
}

void TextSkipLines(TextFile& f, int count) {
  for (int i = 0; i < count; ++i) TextSkipLine(f);
}

int32_t TextReadNumber(TextFile& f) { return TextReadNumber(f, &ParseNumberToken); }

int32_t TextReadNumber(TextFile& f, TokenConversion convert) {
  if (!Usable(f)) return 0;
  int b;
  while ((b = PeekByte(f)) != kNoByte && b <= 32) TakeByte(f);
  std::string token;
  while ((b = PeekByte(f)) != kNoByte && b > 32 && token.size() < kMaxTokenLength) {
    token.push_back(static_cast<char>(b));
    TakeByte(f);
  }
  SkipRestOfLine(f);
  if (token.empty()) return 0;
  int32_t value = 0;
  if (!convert(token, value)) {
    f.error = pc::dos::kInvalidNumericFormat;
    return 0;
  }
  return value;
}

bool TextEof(TextFile& f) {
  if (!f.isOpen) {
    if (!f.error) f.error = pc::dos::kFileNotOpenForInput;
    return true;
  }
  if (f.error) return true;
  return PeekByte(f) == kNoByte;
}

int TextIOResult(TextFile& f) {
  const int err = f.error;
  f.error = 0;
  return err;
}

bool ParseNumberToken(std::string_view token, int32_t& value) {
  value = 0;
  size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
  if (i >= token.size()) return false;
  int64_t magnitude = 0;
  if (token[i] == '$') {
    ++i;
    if (i >= token.size()) return false;
    for (; i < token.size(); ++i) {
      const int d = HexDigit(token[i]);
      if (d < 0) return false;
      magnitude = magnitude * 16 + d;
      if (magnitude > 0xFFFFFFFFLL) return false;
    }
    // Hex digits give the 32-bit pattern as it stands ($FFFFFFFF is -1).
    uint32_t bits = static_cast<uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<int32_t>(bits);
    return true;
  }
  for (; i < token.size(); ++i) {
    if (token[i] < '0' || token[i] > '9') return false;
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > 2147483648LL) return false;
  }
  if (negative) magnitude = -magnitude;
  if (magnitude > 2147483647LL || magnitude < -2147483648LL) return false;
  value = static_cast<int32_t>(magnitude);
  return true;
}

int32_t TextToNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int32_t value = 0;
  return ParseNumberToken(text.substr(i), value) ? value : 0;
}
