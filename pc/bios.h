// The BIOS side of the model: the data area at power-on, the video services, the
// screen handed to the host.
#pragma once

#include <cstdint>

namespace pc {

void InitialiseBios(int videoMode);

// Segment of the text screen for the current video mode (B000h in mode 7).
uint16_t TextSegment();

// Cursor position of page 0 in the BIOS data area, 0-based.
void SetCursorPosition(int column, int row);
int CursorColumn();
int CursorRow();

// Hand screen memory and the cursor to the host for drawing.
void PresentScreen();

// INT 10h.
struct Regs;
void VideoBios(Regs& regs);

}  // namespace pc
