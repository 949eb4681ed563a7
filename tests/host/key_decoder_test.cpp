/*
 * Feeds the bytes that terminals send for keys into the decoder and compares what comes out with
 * BIOS keystrokes: one byte for a plain key, or a zero and then a scan code for an extended one.
 * Time is only a number of microseconds passed to Feed and Settle, so no test sleeps and each
 * limit can be hit exactly. Bytes that may still grow into a longer sequence are held back until
 * more arrive or their wait runs out, and only then does Available report them. The tables go
 * through a helper that feeds, settles and drains in one go; the timing tests drive a decoder step
 * by step.
 */
#include "host/real/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::KeyDecoder;
using host::kEscapeWaitMicros;

// Everything the decoder gives for `input` arriving at once and then left alone.
std::string DecodeAll(std::string_view input) {
  KeyDecoder d;
  d.Feed(input, 0);
  // The input arrived at time 0, so this is the first moment at which a held ESC is given up as a
  // key of its own. Without it the lone ESC row would come out empty.
  d.Settle(kEscapeWaitMicros);
  std::string out;
  while (d.Available()) out.push_back(static_cast<char>(d.Take()));
  return out;
}

// The braces build the string from two characters, so the leading zero stays in it; a C string
// would end there. Scan codes above 7Fh, such as 85h for F11, need the cast to char.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// Makes zeros and control bytes readable when a comparison fails: Ext(0x3B) shows as "00 3B ".
std::string Hex(std::string_view s) {
  std::string out;
  char b[4];
  // Taken as unsigned, a byte such as FEh prints as two digits; sign-extended it would overrun the
  // four characters of b, which hold two digits, a blank and the closing NUL.
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

struct Row {
  const char* terminal;
  std::string bytes;
  std::string bios;
};

TEST(KeyDecoder, TerminalSequencesGiveBiosKeys) {
  // Where a letter follows an escape, the literal is split, as in "\x1b" "d", because \x would
  // take the d as another hex digit. In the modifier rows the number after the semicolon picks the
  // BIOS form: 2 is shift, 3 alt, 5 ctrl, so F1 is 3Bh plain, 54h, 68h and 5Eh. Shift+Up has no
  // form of its own and stays 48h.
  const std::vector<Row> rows = {
      // xterm, normal and application cursor modes
      {"xterm F1", "\x1bOP", Ext(0x3B)},        {"xterm F2", "\x1bOQ", Ext(0x3C)},
      {"xterm F3", "\x1bOR", Ext(0x3D)},        {"xterm F4", "\x1bOS", Ext(0x3E)},
      {"xterm F5", "\x1b[15~", Ext(0x3F)},      {"xterm F6", "\x1b[17~", Ext(0x40)},
      {"xterm F7", "\x1b[18~", Ext(0x41)},      {"xterm F8", "\x1b[19~", Ext(0x42)},
      {"xterm F9", "\x1b[20~", Ext(0x43)},      {"xterm F10", "\x1b[21~", Ext(0x44)},
      {"xterm F11", "\x1b[23~", Ext(0x85)},     {"xterm F12", "\x1b[24~", Ext(0x86)},
      {"xterm Home", "\x1b[H", Ext(0x47)},      {"xterm app Home", "\x1bOH", Ext(0x47)},
      {"xterm End", "\x1b[F", Ext(0x4F)},       {"xterm app End", "\x1bOF", Ext(0x4F)},
      {"xterm PgUp", "\x1b[5~", Ext(0x49)},     {"xterm PgDn", "\x1b[6~", Ext(0x51)},
      {"xterm Ins", "\x1b[2~", Ext(0x52)},      {"xterm Del", "\x1b[3~", Ext(0x53)},
      {"xterm Up", "\x1b[A", Ext(0x48)},        {"xterm app Up", "\x1bOA", Ext(0x48)},
      {"xterm Down", "\x1b[B", Ext(0x50)},      {"xterm app Down", "\x1bOB", Ext(0x50)},
      {"xterm Right", "\x1b[C", Ext(0x4D)},     {"xterm app Right", "\x1bOC", Ext(0x4D)},
      {"xterm Left", "\x1b[D", Ext(0x4B)},      {"xterm app Left", "\x1bOD", Ext(0x4B)},
      {"xterm Shift+Tab", "\x1b[Z", Ext(0x0F)},
      // xterm with modifiers: shift, ctrl, alt forms of the BIOS
      {"xterm Shift+F1", "\x1b[1;2P", Ext(0x54)}, {"xterm Ctrl+F1", "\x1b[1;5P", Ext(0x5E)},
      {"xterm Alt+F1", "\x1b[1;3P", Ext(0x68)},   {"xterm Shift+F6", "\x1b[17;2~", Ext(0x59)},
      {"xterm Ctrl+F10", "\x1b[21;5~", Ext(0x67)}, {"xterm Alt+F10", "\x1b[21;3~", Ext(0x71)},
      {"xterm Ctrl+Up", "\x1b[1;5A", Ext(0x8D)},  {"xterm Ctrl+Left", "\x1b[1;5D", Ext(0x73)},
      {"xterm Ctrl+Home", "\x1b[1;5H", Ext(0x77)}, {"xterm Ctrl+PgDn", "\x1b[6;5~", Ext(0x76)},
      {"xterm Alt+Left", "\x1b[1;3D", Ext(0x9B)},  {"xterm Shift+Up", "\x1b[1;2A", Ext(0x48)},
      {"old xterm Ctrl+F1", "\x1bO5P", Ext(0x5E)},
      // VT220 family: tmux, screen, rxvt
      {"vt220 F1", "\x1b[11~", Ext(0x3B)},      {"vt220 F2", "\x1b[12~", Ext(0x3C)},
      {"vt220 F3", "\x1b[13~", Ext(0x3D)},      {"vt220 F4", "\x1b[14~", Ext(0x3E)},
      {"vt220 Home", "\x1b[1~", Ext(0x47)},     {"vt220 End", "\x1b[4~", Ext(0x4F)},
      {"rxvt Home", "\x1b[7~", Ext(0x47)},      {"rxvt End", "\x1b[8~", Ext(0x4F)},
      // Linux console
      {"linux F1", "\x1b[[A", Ext(0x3B)},       {"linux F2", "\x1b[[B", Ext(0x3C)},
      {"linux F3", "\x1b[[C", Ext(0x3D)},       {"linux F4", "\x1b[[D", Ext(0x3E)},
      {"linux F5", "\x1b[[E", Ext(0x3F)},       {"linux F6", "\x1b[17~", Ext(0x40)},
      {"linux Home", "\x1b[1~", Ext(0x47)},     {"linux End", "\x1b[4~", Ext(0x4F)},
      // Application keypad types its characters
      {"keypad Enter", "\x1bOM", "\r"},         {"keypad 1", "\x1bOq", "1"},
      {"keypad +", "\x1bOk", "+"},
      // Ordinary keys
      {"letter", "a", "a"},                     {"Enter", "\r", "\r"},
      {"Backspace as DEL", "\x7f", "\x08"},     {"Backspace as BS", "\x08", "\x08"},
      {"Ctrl+A", "\x01", "\x01"},               {"Tab", "\t", "\t"},
      {"Ctrl+@ is the BIOS's Ctrl+2", std::string(1, '\0'), Ext(0x03)},
      {"lone ESC", "\x1b", "\x1b"},             {"ESC ESC", "\x1b\x1b", "\x1b\x1b"},
      {"ESC then Enter", "\x1b\r", "\x1b\r"},   {"ESC then [ alone", "\x1b[", "\x1b["},
      // Alt+key as ESC and the key
      {"Alt+D", "\x1b" "d", Ext(0x20)},         {"Alt+Shift+D", "\x1b" "D", Ext(0x20)},
      {"Alt+O alone", "\x1bO", Ext(0x18)},      {"Alt+1", "\x1b" "1", Ext(0x78)},
      {"Alt+0", "\x1b" "0", Ext(0x81)},
      // UTF-8 from the terminal becomes the code page 437 byte
      {"e acute", "\xC3\xA9", "\x82"},          {"black square", "\xE2\x96\xA0", "\xFE"},
      {"box line", "\xE2\x94\x80", "\xC4"},     {"euro has no byte", "\xE2\x82\xAC", ""},
      {"stray continuation byte", "\x80" "a", "a"},   {"overlong NUL", "\xE0\x80\x80" "a", "a"},
      // Sequences that are no key are swallowed, and what follows still arrives
      {"mouse report", "\x1b[<0;12;5M" "x", "x"}, {"focus in", "\x1b[I" "x", "x"},
      {"unknown tilde key", "\x1b[99~" "x", "x"}, {"cut CSI", "\x1b[1;5", ""},
      // Several keys in one read
      {"two arrows", "\x1b[A\x1b[B", Ext(0x48) + Ext(0x50)},
      {"key then text", "\x1b[17~hi", Ext(0x40) + "hi"},
      {"text, Alt+D, text", "a\x1b" "db", "a" + Ext(0x20) + "b"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Hex(DecodeAll(row.bytes)), Hex(row.bios)) << row.terminal;
  }
}

TEST(KeyDecoder, AltLettersGiveTheirKeysScanCodes) {
  // Scan codes run along the keyboard's rows, not the alphabet: Q to P are 10h to 19h, A to L 1Eh
  // to 26h, Z to M 2Ch to 32h. No arithmetic on the letter gives them, so each is listed.
  const std::vector<std::pair<char, int>> letters = {
      {'Q', 0x10}, {'W', 0x11}, {'E', 0x12}, {'R', 0x13}, {'T', 0x14}, {'Y', 0x15}, {'U', 0x16},
      {'I', 0x17}, {'O', 0x18}, {'P', 0x19}, {'A', 0x1E}, {'S', 0x1F}, {'D', 0x20}, {'F', 0x21},
      {'G', 0x22}, {'H', 0x23}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {'Z', 0x2C}, {'X', 0x2D},
      {'C', 0x2E}, {'V', 0x2F}, {'B', 0x30}, {'N', 0x31}, {'M', 0x32}};
  ASSERT_EQ(letters.size(), 26u);
  for (auto [letter, scan] : letters) {
    const char lower = static_cast<char>(letter - 'A' + 'a');
    EXPECT_EQ(Hex(DecodeAll(std::string("\x1b") + lower)), Hex(Ext(scan))) << "Alt+" << letter;
  }
}

TEST(KeyDecoder, EscapeWaitsBrieflyForTheRestOfASequence) {
  KeyDecoder d;
  d.Feed("\x1b", 1000);
  EXPECT_FALSE(d.Available());
  // The wait counts from the arrival time given to Feed, not from zero.
  EXPECT_EQ(d.SettleDeadline(), 1000 + kEscapeWaitMicros);
  d.Settle(1000 + kEscapeWaitMicros - 1);
  EXPECT_FALSE(d.Available());
  d.Settle(1000 + kEscapeWaitMicros);
  ASSERT_TRUE(d.Available());
  EXPECT_EQ(d.Take(), 27);
  EXPECT_FALSE(d.Available());
  // With nothing held there is no deadline, and the largest value lets a caller sleep until input
  // comes.
  EXPECT_EQ(d.SettleDeadline(), std::numeric_limits<int64_t>::max());
}

TEST(KeyDecoder, ArrivalTimeTellsAltFromEscapeThenLetter) {
  {
    KeyDecoder d;  // the letter came soon after ESC: Alt+D
    d.Feed("\x1b", 0);
    // No Settle here: the second Feed alone must join the two bytes, one microsecond before the
    // limit.
    d.Feed("d", kEscapeWaitMicros - 1);
    ASSERT_TRUE(d.Available());
    EXPECT_EQ(d.Take(), 0);
    EXPECT_EQ(d.Take(), 0x20);
  }
  {
    KeyDecoder d;  // ESC waited too long: ESC, then the letter, even if nobody settled in between
    d.Feed("\x1b", 0);
    // Feed has to compare arrival times itself, or a late reader would turn ESC and d into Alt+D.
    d.Feed("d", kEscapeWaitMicros + 5000);
    ASSERT_TRUE(d.Available());
    EXPECT_EQ(d.Take(), 27);
    EXPECT_EQ(d.Take(), 'd');
  }
  {
    KeyDecoder d;  // a sequence split across two reads is one key
    d.Feed("\x1b[1", 0);
    EXPECT_FALSE(d.Available());
    // Joined, the reads make ESC [ 17~, which is F6, scan code 40h.
    d.Feed("7~", 2000);
    ASSERT_TRUE(d.Available());
    EXPECT_EQ(d.Take(), 0);
    EXPECT_EQ(d.Take(), 0x40);
    EXPECT_FALSE(d.Available());
  }
  {
    KeyDecoder d;  // a UTF-8 character split across reads
    d.Feed("\xE2\x96", 0);
    EXPECT_FALSE(d.Available());
    d.Feed("\xA0", 10);
    ASSERT_TRUE(d.Available());
    EXPECT_EQ(d.Take(), 0xFE);
  }
}

TEST(KeyDecoder, OverlongSequenceIsDroppedAndTextStillArrives) {
  // Its final A would make this an Up key if the parameters were accepted, so the decoder must
  // drop the 604 bytes up to and including that A, and nothing after it.
  const std::string noise = "\x1b[" + std::string(300, '1') + ";" + std::string(300, '2') + "A";
  EXPECT_EQ(DecodeAll(noise + "hi"), "hi");
  // The same noise in small reads, as a slow line would deliver it.
  KeyDecoder d;
  const std::string all = noise + "hi";
  int64_t t = 0;
  // The 606 bytes go in as 87 reads, the last of two or more bytes fewer than the rest, so the
  // dropping must carry over from one Feed to the next.
  for (size_t i = 0; i < all.size(); i += 7, t += 100) d.Feed(std::string_view(all).substr(i, 7), t);
  d.Settle(t + kEscapeWaitMicros);
  std::string out;
  while (d.Available()) out.push_back(static_cast<char>(d.Take()));
  EXPECT_EQ(out, "hi");
}

TEST(KeyDecoder, TakeWithNothingWaitingGivesZero) {
  KeyDecoder d;
  EXPECT_FALSE(d.Available());
  // Zero also opens an extended key, so only Available tells an empty decoder from one.
  EXPECT_EQ(d.Take(), 0);
}

}  // namespace
