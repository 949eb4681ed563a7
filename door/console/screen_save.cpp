#include "door/console/screen_save.h"

#include "door/state/door_state.h"
#include "pc/memory.h"

void SaveScreenRegion(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* buffer) {
  const int cells = right - left + 1;
  for (int row = top; row <= bottom; ++row, buffer += cells * 2)
    pc::CopyFromMemory(DoorState.VideoSegment, static_cast<uint16_t>((row - 1) * 160 + (left - 1) * 2), buffer, cells * 2);
}

void RestoreScreenRegion(int16_t left, int16_t top, int16_t right, int16_t bottom, const uint8_t* buffer) {
  const int cells = right - left + 1;
  for (int row = top; row <= bottom; ++row, buffer += cells * 2)
    pc::CopyToMemory(DoorState.VideoSegment, static_cast<uint16_t>((row - 1) * 160 + (left - 1) * 2), buffer, cells * 2);
}
