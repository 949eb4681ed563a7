/*
 * Checks the steps that turn a PC text attribute into what a terminal can show. ChoosePalette
 * picks a palette from the terminal's colour and pair counts, LookFor turns an attribute byte into
 * a CellLook under that palette, and the look then goes either to PairFor, which numbers its two
 * colours, or to SgrFor, which writes it as an escape sequence. The tests pass plain values and
 * share no state, so their order does not matter.
 */
#include "host/real/terminal_colours.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using host::CellLook;
using host::LookFor;
using host::Palette;

struct Row {
  const char* what;
  uint8_t attribute;
  bool blinkEnabled;
  Palette palette;
  int fg, bg;
  bool bold, blink, reverse;
};

TEST(TerminalColours, PcAttributesOnEachKindOfTerminal) {
  // PC and ANSI swap the red and blue bits. 0x1E is foreground 14 on background 1: 14 is 8 + 6, PC
  // 6 is ANSI 3, so bright gives 11, and PC 1 is ANSI 4. With eight colours the same 14 becomes 3
  // with bold.
  const std::vector<Row> rows = {
      // ANSI order: 0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7 white
      {"light grey on black", 0x07, true, Palette::kSixteen, 7, 0, false, false, false},
      {"PC blue is ANSI blue", 0x01, true, Palette::kSixteen, 4, 0, false, false, false},
      {"PC red is ANSI red", 0x04, true, Palette::kSixteen, 1, 0, false, false, false},
      {"PC cyan", 0x03, true, Palette::kSixteen, 6, 0, false, false, false},
      {"PC brown is ANSI yellow", 0x06, true, Palette::kSixteen, 3, 0, false, false, false},
      {"yellow on blue", 0x1E, true, Palette::kSixteen, 11, 4, false, false, false},
      {"bright white", 0x0F, true, Palette::kSixteen, 15, 0, false, false, false},
      {"status bar black on grey", 0x70, true, Palette::kSixteen, 0, 7, false, false, false},
      {"blinking red on green", 0xA4, true, Palette::kSixteen, 1, 2, false, true, false},
      {"bit 7 as bright background", 0xA4, false, Palette::kSixteen, 1, 10, false, false, false},
      {"eight colours: bright is bold", 0x1E, true, Palette::kEight, 3, 4, true, false, false},
      {"eight colours: no bright background", 0xC0, false, Palette::kEight, 0, 1, false, false, false},
      {"eight colours: blink", 0x8E, true, Palette::kEight, 3, 0, true, true, false},
      {"mono: plain", 0x07, true, Palette::kMono, 7, 0, false, false, false},
      {"mono: status bar reversed", 0x70, true, Palette::kMono, 7, 0, false, false, true},
      {"mono: bright is bold", 0x0E, true, Palette::kMono, 7, 0, true, false, false},
  };
  for (const Row& r : rows) {
    const CellLook look = LookFor(r.attribute, r.blinkEnabled, r.palette);
    EXPECT_EQ(look.foreground, r.fg) << r.what;
    EXPECT_EQ(look.background, r.bg) << r.what;
    EXPECT_EQ(look.bold, r.bold) << r.what;
    EXPECT_EQ(look.blink, r.blink) << r.what;
    EXPECT_EQ(look.reverse, r.reverse) << r.what;
  }
}

TEST(TerminalColours, PaletteFromWhatTheTerminalHas) {
  EXPECT_EQ(host::ChoosePalette(256, 65536), Palette::kSixteen);
  EXPECT_EQ(host::ChoosePalette(16, 256), Palette::kSixteen);
  EXPECT_EQ(host::ChoosePalette(8, 64), Palette::kEight);     // xterm, screen, the Linux console
  // Sixteen by sixteen needs 256 pairs, so with 64 the many colours do not help.
  EXPECT_EQ(host::ChoosePalette(256, 64), Palette::kEight);
  EXPECT_EQ(host::ChoosePalette(0, 0), Palette::kMono);       // vt100
}

// Every combination of colours gets its own pair, inside the terminal's range.
TEST(TerminalColours, PairsAreDistinctAndInRange) {
  // `n` colours each way make n * n combinations: two cases have exactly that many pairs, two have
  // more.
  struct Case {
    Palette palette;
    int n, pairs;
  };
  for (const Case c : {Case{Palette::kSixteen, 16, 65536}, Case{Palette::kSixteen, 16, 256},
                       Case{Palette::kEight, 8, 64}, Case{Palette::kEight, 8, 256}}) {
    std::set<int> seen;
    for (int bg = 0; bg < c.n; ++bg)
      for (int fg = 0; fg < c.n; ++fg) {
        CellLook look;
        look.foreground = fg;
        look.background = bg;
        const int pair = host::PairFor(look, c.palette, c.pairs);
        EXPECT_GE(pair, 0);
        EXPECT_LT(pair, c.pairs);
        if (pair == 0) {  // the terminal's own colours stand only for grey on black
          EXPECT_EQ(fg, 7);
          EXPECT_EQ(bg, 0);
        }
        // insert reports false for a number already handed out. Where pairs equal combinations,
        // every number is used, 0 included.
        EXPECT_TRUE(seen.insert(pair).second) << fg << " on " << bg;
      }
    // With pairs to spare, grey on black is a pair of its own.
    if (c.pairs > c.n * c.n) {
      EXPECT_EQ(seen.count(0), 0u);
    }
  }
}

// Each sequence starts with 0, a reset, so nothing carries over from earlier text. Bright colours
// count from 90 and 100: foreground 11 is 90 + 3 = 93, background 9 is 100 + 1 = 101. Mono sends
// no colour numbers at all.
TEST(TerminalColours, SgrForThePictureLeftBehind) {
  EXPECT_EQ(host::SgrFor(LookFor(0x1E, true, Palette::kSixteen), Palette::kSixteen), "\x1b[0;93;44m");
  EXPECT_EQ(host::SgrFor(LookFor(0x07, true, Palette::kSixteen), Palette::kSixteen), "\x1b[0;37;40m");
  EXPECT_EQ(host::SgrFor(LookFor(0xC0, false, Palette::kSixteen), Palette::kSixteen), "\x1b[0;30;101m");
  EXPECT_EQ(host::SgrFor(LookFor(0x9E, true, Palette::kEight), Palette::kEight), "\x1b[0;1;5;33;44m");
  EXPECT_EQ(host::SgrFor(LookFor(0x70, true, Palette::kMono), Palette::kMono), "\x1b[0;7m");
}

}  // namespace
