#include "pc/bios.h"

#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/regs.h"

namespace pc {

namespace {
constexpr uint16_t kDefaultCursorShape = 0x0607;  // lines 6 to 7: the underline cursor
constexpr uint16_t kCursorHiddenBit = 0x2000;
}  // namespace

void InitialiseBios(int videoMode) {
  PokeB(kBiosDataSegment, kBdaVideoMode, static_cast<uint8_t>(videoMode));
  PokeW(kBiosDataSegment, kBdaCursorPos, 0);
  PokeW(kBiosDataSegment, kBdaCursorShape, videoMode == 7 ? 0x0B0C : kDefaultCursorShape);
  PokeB(kBiosDataSegment, kBdaCrtModeControl, 0x29);  // 80x25 text, video on, blink
  // A blank screen in attribute 7, as after the BIOS set the mode.
  const uint16_t seg = videoMode == 7 ? kMonoTextSegment : kColourTextSegment;
  for (uint16_t i = 0; i < 80 * 25; ++i) PokeW(seg, static_cast<uint16_t>(i * 2), 0x0720);
}

uint16_t TextSegment() {
  return PeekB(kBiosDataSegment, kBdaVideoMode) == 7 ? kMonoTextSegment : kColourTextSegment;
}

void SetCursorPosition(int column, int row) {
  PokeW(kBiosDataSegment, kBdaCursorPos, static_cast<uint16_t>(((row & 0xFF) << 8) | (column & 0xFF)));
}
int CursorColumn() { return PeekB(kBiosDataSegment, kBdaCursorPos); }
int CursorRow() { return PeekB(kBiosDataSegment, kBdaCursorPos + 1); }

void PresentScreen() {
  if (!PoweredOn()) return;
  host::ScreenImage image;
  image.cells = MemoryBase() + Linear(TextSegment(), 0);
  image.cursorColumn = CursorColumn();
  image.cursorRow = CursorRow();
  image.cursorVisible = (PeekW(kBiosDataSegment, kBdaCursorShape) & kCursorHiddenBit) == 0;
  image.blinkEnabled = (PeekB(kBiosDataSegment, kBdaCrtModeControl) & 0x20) != 0;
  Host().Present(image);
}

void VideoBios(Regs& r) {
  switch (r.ah()) {
    case 0x01:  // set cursor shape: CH start line (bit 5 hides), CL end line
      PokeW(kBiosDataSegment, kBdaCursorShape, r.cx);
      break;
    case 0x02:  // set cursor position (page 0 only)
      SetCursorPosition(r.dl(), r.dh());
      break;
    case 0x03:  // read cursor position and shape
      r.cx = PeekW(kBiosDataSegment, kBdaCursorShape);
      r.dx = PeekW(kBiosDataSegment, kBdaCursorPos);
      break;
    case 0x0F:  // current video mode
      r.set_al(PeekB(kBiosDataSegment, kBdaVideoMode));
      r.set_ah(80);
      break;
    default:
      break;
  }
}

}  // namespace pc
