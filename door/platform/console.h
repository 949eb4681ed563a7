// The local text console: an 80 x 25 text screen in screen memory with a window, a
// cursor and a current attribute; the local keyboard; delays and the time of day.
// Positions are 1-based; window corners are screen positions, every other position is
// relative to the window's top-left corner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The current text attribute: foreground in bits 0-3, background in bits 4-6, blink in 7.
extern uint8_t ConsoleAttribute;
// Set at start on a CGA in a colour text mode: writers of screen memory avoid snow.
extern bool ConsoleSnowCheck;

// Start the console on the machine as it is now: mode, cursor, full-screen window,
// attribute 7; it becomes the program's standard text output.
void ConsoleInit();

// Bytes through the standard text output: drawn at the cursor in ConsoleAttribute with
// wrap and scroll inside the window; 7 beeps, 8 moves left (not past the window's left
// edge), 10 moves down, 13 to column 1; every other byte is drawn as its glyph.
void ConsoleWrite(std::string_view bytes);
void ConsoleWriteChar(uint8_t c);
// A run of bytes each drawn as its glyph (7, 8, 10 and 13 too), with the same wrap and
// scroll as writing them one by one; the cursor is stored once, at the end.
void ConsoleWriteGlyphs(const uint8_t* glyphs, size_t count);

void ConsoleWindow(int left, int top, int right, int bottom);
void ConsoleClearWindow();
void ConsoleClearToLineEnd();
void ConsoleMoveCursor(int column, int row);
int ConsoleCursorColumn();
int ConsoleCursorRow();

// The current window, in screen positions.
struct ConsoleWindowRect {
  int left, top, right, bottom;
};
ConsoleWindowRect ConsoleCurrentWindow();

bool ConsoleKeyWaiting();
uint8_t ConsoleReadKey();
// A line typed locally with echo and backspace, ended by Enter; at most maxLength bytes.
void ConsoleReadLine(std::string& destination, size_t maxLength = 255);
void ConsoleDelay(int milliseconds);
int ConsoleVideoMode();

struct ClockTimeOfDay {
  int16_t Hour, Minute, Second, Hundredths;
};
ClockTimeOfDay ClockTime();
