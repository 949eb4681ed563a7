// The sysop's keys at the local keyboard, and the DOS shell.
#pragma once

#include <cstdint>

extern uint8_t ShellScreenSave[4000];

uint8_t ReadLocalKey();
void DosShell();
// Rows 1 to 23 of a saved 80 x 25 screen to both sides, colours only with AnsiGraphics.
void RepaintFromSave(const uint8_t* saved);
// The same walk, with the colour sequences when `colours` is true.
void RepaintCells(const uint8_t* saved, bool colours);
