// The sysop's keys at the local keyboard, and the DOS shell.
#pragma once

#include <cstdint>

extern uint8_t ShellScreenSave[4000];

uint8_t ReadLocalKey();
void DosShell();
void RepaintFromSave(const uint8_t* saved);
