#include "door/console/screen_save.h"

#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "pc/cga.h"
#include "pc/io_bus.h"
#include "pc/memory.h"

namespace {

constexpr int kRowBytes = 160;  // 80 cells of character and attribute
// 80x25 text, blink, colour burst off, video off: the CGA shows nothing, so no snow.
constexpr uint8_t kModeTextVideoOff = 0x25;

uint16_t CellOffset(int column, int row) {
  return static_cast<uint16_t>((row - 1) * kRowBytes + (column - 1) * 2);
}

// Start the copy in a vertical retrace with the display off.
void DisplayOffForCopy() {
  if (!ConsoleSnowCheck) return;
  while ((pc::In(pc::kCgaStatusPort) & pc::kCgaStatusVerticalRetrace) == 0) {
  }
  pc::Out(pc::kCgaModeControlPort, kModeTextVideoOff);
}

// Back on in the mode the BIOS set.
void DisplayBackOn() {
  if (!ConsoleSnowCheck) return;
  pc::Out(pc::kCgaModeControlPort, pc::PeekB(pc::kBiosDataSegment, pc::kBdaCrtModeControl));
}

}  // namespace

void SaveScreenRegion(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* buffer) {
  uint16_t offset = CellOffset(left, top);
  const int rowBytes = (right - left + 1) * 2;
  DisplayOffForCopy();
  for (int rows = bottom - top + 1; rows > 0; --rows) {
    pc::CopyFromMemory(DoorState.VideoSegment, offset, buffer, rowBytes);
    offset = static_cast<uint16_t>(offset + kRowBytes);
    buffer += rowBytes;
  }
  DisplayBackOn();
}

void RestoreScreenRegion(int16_t left, int16_t top, int16_t right, int16_t bottom, const uint8_t* buffer) {
  uint16_t offset = CellOffset(left, top);
  const int rowBytes = (right - left + 1) * 2;
  DisplayOffForCopy();
  for (int rows = bottom - top + 1; rows > 0; --rows) {
    pc::CopyToMemory(DoorState.VideoSegment, offset, buffer, rowBytes);
    offset = static_cast<uint16_t>(offset + kRowBytes);
    buffer += rowBytes;
  }
  DisplayBackOn();
}
