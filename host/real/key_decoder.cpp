#include "host/real/key_decoder.h"

#include <array>

#include "host/cp437.h"

namespace host {
namespace {

constexpr char kEsc = '\x1b';
// A CSI longer than this without its final byte is noise, not a key.
constexpr size_t kMaxSequence = 64;

// The BIOS scan codes of one extended key, plain and with each modifier.
struct ExtendedKey {
  uint8_t plain, shift, ctrl, alt;
  bool text = false;  // a keypad key that types a character: `plain` is that byte
};

constexpr ExtendedKey Fn(int n) {  // F1-F10
  return {static_cast<uint8_t>(0x3A + n), static_cast<uint8_t>(0x53 + n), static_cast<uint8_t>(0x5D + n),
          static_cast<uint8_t>(0x67 + n)};
}
constexpr ExtendedKey Text(char c) { return {static_cast<uint8_t>(c), 0, 0, 0, true}; }

constexpr ExtendedKey kF11{0x85, 0x87, 0x89, 0x8B};
constexpr ExtendedKey kF12{0x86, 0x88, 0x8A, 0x8C};
constexpr ExtendedKey kHome{0x47, 0x47, 0x77, 0x97};
constexpr ExtendedKey kUp{0x48, 0x48, 0x8D, 0x98};
constexpr ExtendedKey kPgUp{0x49, 0x49, 0x84, 0x99};
constexpr ExtendedKey kLeft{0x4B, 0x4B, 0x73, 0x9B};
constexpr ExtendedKey kRight{0x4D, 0x4D, 0x74, 0x9D};
constexpr ExtendedKey kEnd{0x4F, 0x4F, 0x75, 0x9F};
constexpr ExtendedKey kDown{0x50, 0x50, 0x91, 0xA0};
constexpr ExtendedKey kPgDn{0x51, 0x51, 0x76, 0xA1};
constexpr ExtendedKey kIns{0x52, 0x52, 0x92, 0xA2};
constexpr ExtendedKey kDel{0x53, 0x53, 0x93, 0xA3};
constexpr ExtendedKey kBackTab{0x0F, 0x0F, 0x94, 0xA5};

struct SequenceRow {
  std::string_view bytes;
  ExtendedKey key;
};

// The unmodified sequences of xterm (normal and application modes), the VT220 family
// (tmux, screen), rxvt and the Linux console. Modified forms ("\x1b[1;5A", "\x1b[17;2~",
// "\x1bO2P") are reduced to these first.
constexpr std::array kSequences = {
    SequenceRow{"\x1b[11~", Fn(1)},  SequenceRow{"\x1bOP", Fn(1)},  SequenceRow{"\x1b[[A", Fn(1)},
    SequenceRow{"\x1b[12~", Fn(2)},  SequenceRow{"\x1bOQ", Fn(2)},  SequenceRow{"\x1b[[B", Fn(2)},
    SequenceRow{"\x1b[13~", Fn(3)},  SequenceRow{"\x1bOR", Fn(3)},  SequenceRow{"\x1b[[C", Fn(3)},
    SequenceRow{"\x1b[14~", Fn(4)},  SequenceRow{"\x1bOS", Fn(4)},  SequenceRow{"\x1b[[D", Fn(4)},
    SequenceRow{"\x1b[15~", Fn(5)},  SequenceRow{"\x1b[[E", Fn(5)},
    SequenceRow{"\x1b[17~", Fn(6)},  SequenceRow{"\x1b[18~", Fn(7)},  SequenceRow{"\x1b[19~", Fn(8)},
    SequenceRow{"\x1b[20~", Fn(9)},  SequenceRow{"\x1b[21~", Fn(10)},
    SequenceRow{"\x1b[23~", kF11},   SequenceRow{"\x1b[24~", kF12},
    SequenceRow{"\x1b[1~", kHome},   SequenceRow{"\x1b[H", kHome},  SequenceRow{"\x1bOH", kHome},
    SequenceRow{"\x1b[7~", kHome},
    SequenceRow{"\x1b[4~", kEnd},    SequenceRow{"\x1b[F", kEnd},   SequenceRow{"\x1bOF", kEnd},
    SequenceRow{"\x1b[8~", kEnd},
    SequenceRow{"\x1b[5~", kPgUp},   SequenceRow{"\x1b[6~", kPgDn},
    SequenceRow{"\x1b[2~", kIns},    SequenceRow{"\x1b[3~", kDel},
    SequenceRow{"\x1b[A", kUp},      SequenceRow{"\x1bOA", kUp},
    SequenceRow{"\x1b[B", kDown},    SequenceRow{"\x1bOB", kDown},
    SequenceRow{"\x1b[C", kRight},   SequenceRow{"\x1bOC", kRight},
    SequenceRow{"\x1b[D", kLeft},    SequenceRow{"\x1bOD", kLeft},
    SequenceRow{"\x1b[Z", kBackTab},
    // The numeric keypad in application mode types its characters.
    SequenceRow{"\x1bOM", Text('\r')}, SequenceRow{"\x1bOj", Text('*')}, SequenceRow{"\x1bOk", Text('+')},
    SequenceRow{"\x1bOl", Text(',')},  SequenceRow{"\x1bOm", Text('-')}, SequenceRow{"\x1bOn", Text('.')},
    SequenceRow{"\x1bOo", Text('/')},  SequenceRow{"\x1bOX", Text('=')},
    SequenceRow{"\x1bOp", Text('0')},  SequenceRow{"\x1bOq", Text('1')}, SequenceRow{"\x1bOr", Text('2')},
    SequenceRow{"\x1bOs", Text('3')},  SequenceRow{"\x1bOt", Text('4')}, SequenceRow{"\x1bOu", Text('5')},
    SequenceRow{"\x1bOv", Text('6')},  SequenceRow{"\x1bOw", Text('7')}, SequenceRow{"\x1bOx", Text('8')},
    SequenceRow{"\x1bOy", Text('9')},
};

// Alt+letter: the scan code of the letter's key, rows of the keyboard.
constexpr std::string_view kScanRow1 = "QWERTYUIOP";  // 10h-19h
constexpr std::string_view kScanRow2 = "ASDFGHJKL";   // 1Eh-26h
constexpr std::string_view kScanRow3 = "ZXCVBNM";     // 2Ch-32h

int AltScanCode(char c) {
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (size_t i = kScanRow1.find(c); i != std::string_view::npos) return static_cast<int>(0x10 + i);
  if (size_t i = kScanRow2.find(c); i != std::string_view::npos) return static_cast<int>(0x1E + i);
  if (size_t i = kScanRow3.find(c); i != std::string_view::npos) return static_cast<int>(0x2C + i);
  if (c >= '1' && c <= '9') return 0x78 + (c - '1');
  if (c == '0') return 0x81;
  if (c == '-') return 0x82;
  if (c == '=') return 0x83;
  return -1;
}

const ExtendedKey* Lookup(std::string_view bytes) {
  for (const SequenceRow& row : kSequences)
    if (row.bytes == bytes) return &row.key;
  return nullptr;
}

std::string Extended(uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
std::string WithModifier(const ExtendedKey& key, int modifier) {
  if (key.text) return std::string(1, static_cast<char>(key.plain));
  const int bits = modifier > 1 ? modifier - 1 : 0;
  if (bits & 4) return Extended(key.ctrl);
  if (bits & (2 | 8)) return Extended(key.alt);
  if (bits & 1) return Extended(key.shift);
  return Extended(key.plain);
}

bool IsFinal(uint8_t c) { return c >= 0x40 && c <= 0x7E; }
bool IsParameter(uint8_t c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(uint8_t c) { return c >= 0x20 && c <= 0x2F; }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// A whole CSI sequence "ESC [ params final": its key, or nothing.
std::string CsiKey(std::string_view seq) {
  if (const ExtendedKey* key = Lookup(seq)) return WithModifier(*key, 1);
  // "ESC [ n ; m ~" and "ESC [ 1 ; m X": the key of the plain form with modifier m.
  const std::string_view params = seq.substr(2, seq.size() - 3);
  const char final = seq.back();
  const size_t semi = params.find(';');
  if (semi == std::string_view::npos || params.find(';', semi + 1) != std::string_view::npos) return {};
  const std::string_view first = params.substr(0, semi);
  const std::string_view second = params.substr(semi + 1);
  if (second.empty() || second.size() > 2) return {};
  int modifier = 0;
  for (char c : second) {
    if (!IsDigit(static_cast<uint8_t>(c))) return {};
    modifier = modifier * 10 + (c - '0');
  }
  const ExtendedKey* key = nullptr;
  if (final == '~') {
    key = Lookup("\x1b[" + std::string(first) + "~");
  } else if (first == "1" || first.empty()) {
    key = Lookup(std::string("\x1b[") + final);
    if (!key) key = Lookup(std::string("\x1bO") + final);
  }
  return key ? WithModifier(*key, modifier) : std::string{};
}

KeyMatch DecodeCsi(std::string_view in, bool settled) {
  // Linux console F1-F5: "ESC [ [ A" .. "ESC [ [ E".
  if (in.size() >= 3 && in[2] == '[') {
    if (in.size() == 3) return settled ? KeyMatch{1, "\x1b"} : KeyMatch{};
    const ExtendedKey* key = Lookup(in.substr(0, 4));
    return {4, key ? WithModifier(*key, 1) : std::string{}};
  }
  size_t i = 2;
  while (i < in.size() && IsParameter(static_cast<uint8_t>(in[i]))) ++i;
  while (i < in.size() && IsIntermediate(static_cast<uint8_t>(in[i]))) ++i;
  if (i == in.size()) {
    if (!settled) return {};
    return i == 2 ? KeyMatch{1, "\x1b"} : KeyMatch{i, ""};  // ESC then "[", or a cut sequence
  }
  if (!IsFinal(static_cast<uint8_t>(in[i]))) return {i, ""};  // broken off: drop what came
  return {i + 1, CsiKey(in.substr(0, i + 1))};
}

KeyMatch DecodeSs3(std::string_view in, bool settled) {
  size_t i = 2;
  int modifier = 0;
  while (i < in.size() && i < 4 && IsDigit(static_cast<uint8_t>(in[i]))) modifier = modifier * 10 + (in[i++] - '0');
  if (i == in.size()) {
    if (!settled) return {};
    return {2, Extended(static_cast<uint8_t>(AltScanCode('O')))};
  }
  if (!IsFinal(static_cast<uint8_t>(in[i]))) return {2, Extended(static_cast<uint8_t>(AltScanCode('O')))};
  const ExtendedKey* key = Lookup(std::string("\x1bO") + in[i]);
  return {i + 1, key ? WithModifier(*key, modifier) : std::string{}};
}

// A UTF-8 character from the terminal, as its code page 437 byte (dropped when it has none).
KeyMatch DecodeUtf8(std::string_view in, bool settled) {
  const uint8_t lead = static_cast<uint8_t>(in[0]);
  size_t length;
  char32_t cp;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
  } else {
    return {1, ""};
  }
  for (size_t i = 1; i < length; ++i) {
    if (i >= in.size()) return settled ? KeyMatch{i, ""} : KeyMatch{};
    const uint8_t c = static_cast<uint8_t>(in[i]);
    if ((c & 0xC0) != 0x80) return {i, ""};
    cp = (cp << 6) | (c & 0x3F);
  }
  const int byte = UnicodeToCp437(cp);
  if (byte <= 0) return {length, ""};  // none, or an overlong NUL that would start an extended key
  return {length, std::string(1, static_cast<char>(byte))};
}

}  // namespace

KeyMatch DecodeFront(std::string_view in, bool settled) {
  if (in.empty()) return {};
  const uint8_t b = static_cast<uint8_t>(in[0]);
  if (b == 0) return {1, Extended(0x03)};           // Ctrl+@ is the BIOS's Ctrl+2
  if (b == 8 || b == 127) return {1, "\x08"};       // Backspace, whichever the terminal sends
  if (b >= 0x80) return DecodeUtf8(in, settled);
  if (b != kEsc) return {1, std::string(1, static_cast<char>(b))};
  if (in.size() == 1) return settled ? KeyMatch{1, "\x1b"} : KeyMatch{};
  const char next = in[1];
  if (next == '[') return DecodeCsi(in, settled);
  if (next == 'O') return DecodeSs3(in, settled);
  if (const int scan = AltScanCode(next); scan >= 0) return {2, Extended(static_cast<uint8_t>(scan))};
  return {1, "\x1b"};  // ESC, then whatever followed it on its own
}

void KeyDecoder::Feed(std::string_view bytes, int64_t nowMicros) {
  if (bytes.empty()) return;
  if (discarding_ && nowMicros - lastByteAt_ >= kEscapeWaitMicros) discarding_ = false;
  // The rest of an overlong CSI: its parameters and its final byte are dropped.
  while (discarding_ && !bytes.empty()) {
    const uint8_t c = static_cast<uint8_t>(bytes.front());
    if (!IsParameter(c) && !IsIntermediate(c)) {
      discarding_ = false;
      if (!IsFinal(c)) break;
    }
    bytes.remove_prefix(1);
  }
  Settle(nowMicros);
  pending_.append(bytes);
  lastByteAt_ = nowMicros;
  Decode(false);
}

void KeyDecoder::Settle(int64_t nowMicros) {
  if (!pending_.empty() && nowMicros - lastByteAt_ >= kEscapeWaitMicros) Decode(true);
}

uint8_t KeyDecoder::Take() {
  if (out_.empty()) return 0;
  const uint8_t b = out_.front();
  out_.pop_front();
  return b;
}

int64_t KeyDecoder::SettleDeadline() const {
  return pending_.empty() ? std::numeric_limits<int64_t>::max() : lastByteAt_ + kEscapeWaitMicros;
}

void KeyDecoder::Decode(bool settled) {
  size_t at = 0;
  while (at < pending_.size()) {
    const KeyMatch m = DecodeFront(std::string_view(pending_).substr(at), settled);
    if (m.length == 0) {
      if (pending_.size() - at > kMaxSequence && pending_[at + 1] == '[') {
        at = pending_.size();  // noise, not a key: drop it and whatever of it is still to come
        discarding_ = true;
      }
      break;
    }
    for (char c : m.bios) out_.push_back(static_cast<uint8_t>(c));
    at += m.length;
  }
  pending_.erase(0, at);
}

}  // namespace host
