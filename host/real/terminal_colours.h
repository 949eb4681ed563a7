// How a PC text attribute looks on a terminal: which of the terminal's colours, and when
// bold, blink or reverse video stand in for what the terminal lacks.
#pragma once

#include <cstdint>
#include <string>

namespace host {

enum class Palette {
  kMono,     // no colours: bright is bold, a coloured background is reverse video
  kEight,    // 8 colours: bright foreground is bold, no bright background
  kSixteen,  // 16 colours or more: the PC's 16 exactly
};

// The palette for a terminal with `colours` colours and `pairs` colour pairs.
Palette ChoosePalette(int colours, int pairs);

struct CellLook {
  int foreground = 7;  // the terminal's colour numbers (ANSI order: 1 red, 4 blue)
  int background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// `blinkEnabled` is the CRT mode-control blink bit: with it attribute bit 7 blinks,
// without it bit 7 brightens the background.
CellLook LookFor(uint8_t attribute, bool blinkEnabled, Palette palette);

// The colour pair for a look; pair 0 (the terminal's own colours) is used for light grey
// on black only when the terminal has too few pairs to spare it.
int PairFor(const CellLook& look, Palette palette, int pairs);

// The SGR sequence for a look, for writing a picture after curses has ended.
std::string SgrFor(const CellLook& look, Palette palette);

}  // namespace host
