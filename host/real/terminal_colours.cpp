/*
 * Turns a PC attribute byte into terminal colours. ChoosePalette settles how many colours there
 * are to work with, LookFor decodes the byte for that palette, and PairFor or SgrFor turns the
 * look into a curses pair number or an escape sequence. Nothing is stored here, so callers pass
 * the same palette at each step.
 */
#include "host/real/terminal_colours.h"

#include <array>

namespace host {
namespace {

// PC colour order is blue, green, red in bits 0-2; ANSI order is red, green, blue.
constexpr std::array<int, 8> kPcToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kBright = 0x08;
constexpr uint8_t kBlinkBit = 0x80;

}  // namespace

Palette ChoosePalette(int colours, int pairs) {
  if (colours >= 16 && pairs >= 256) return Palette::kSixteen;
  if (colours >= 8 && pairs >= 64) return Palette::kEight;
  return Palette::kMono;
}

CellLook LookFor(uint8_t attribute, bool blinkEnabled, Palette palette) {
  CellLook look;
  const int fg = attribute & 0x07;
  const int bg = (attribute >> 4) & 0x07;
  const bool bright = (attribute & kBright) != 0;
  const bool bit7 = (attribute & kBlinkBit) != 0;
  look.blink = bit7 && blinkEnabled;
  switch (palette) {
    case Palette::kSixteen:
      look.foreground = kPcToAnsi[fg] + (bright ? 8 : 0);
      // Bit 7 is spent once, as blink or as brightness: 0x9E with blink off gives foreground 3 + 8
      // = 11 and background 4 + 8 = 12.
      look.background = kPcToAnsi[bg] + (bit7 && !blinkEnabled ? 8 : 0);
      break;
    case Palette::kEight:
      look.foreground = kPcToAnsi[fg];
      look.background = kPcToAnsi[bg];
      look.bold = bright;
      break;
    case Palette::kMono:
      look.bold = bright;
      look.reverse = bg != 0;
      break;
  }
  return look;
}

int PairFor(const CellLook& look, Palette palette, int pairs) {
  if (palette == Palette::kMono) return 0;
  const int n = palette == Palette::kSixteen ? 16 : 8;
  const int index = look.background * n + look.foreground;
  // Shifting by one keeps pair 0 free but needs n * n + 1 pairs: with n = 8, 7 on 4 is index 39
  // and takes pair 40.
  if (pairs > n * n) return index + 1;
  // One short: light grey (7) on black (0) takes pair 0, black on black takes its number.
  if (index == 7) return 0;
  if (index == 0) return 7;
  return index;
}

std::string SgrFor(const CellLook& look, Palette palette) {
  std::string s = "\x1b[0";
  if (look.bold) s += ";1";
  if (look.blink) s += ";5";
  if (look.reverse) s += ";7";
  if (palette != Palette::kMono) {
    const int fg = look.foreground, bg = look.background;
    s += ";" + std::to_string(fg >= 8 ? 90 + fg - 8 : 30 + fg);
    s += ";" + std::to_string(bg >= 8 ? 100 + bg - 8 : 40 + bg);
  }
  return s + "m";
}

}  // namespace host
