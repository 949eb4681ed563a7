// Time accounting and the sysop's status bar on rows 24 and 25.
#pragma once

#include <cstdint>

extern bool StatusBarEnabled;
extern bool StatusHelpPage;
extern uint16_t SavedCursorShape;

int16_t TimeOn();
int16_t TimeLeft();
void DrawStatusBar(bool ClearFirst);
void HideCursor();
void ShowCursor();
