// The local ANSI interpreter: every byte the door shows locally passes through it.
#pragma once

#include <cstdint>
#include <string>

void AnsiWriteChar(uint8_t c);

// Its state, for the whole run.
extern std::string EscapeBuffer;  // at most 255 bytes, from the ESC onward
extern int16_t SavedRow;
extern int16_t SavedColumn;
