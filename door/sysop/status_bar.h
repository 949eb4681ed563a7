// Time accounting and the sysop's status bar on rows 24 and 25.
#pragma once

#include <cstdint>

extern bool StatusBarEnabled;
extern bool StatusHelpPage;
extern uint16_t SavedCursorShape;

int16_t TimeOn();
int16_t TimeLeft();
void DrawStatusBar(bool ClearFirst);
// A refresh (DrawStatusBar(false)) that would write only what the bar's cells already hold
// leaves them alone; after this one it writes them all again.
void ForgetShownStatusBar();
void HideCursor();
void ShowCursor();
