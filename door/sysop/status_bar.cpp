#include "door/sysop/status_bar.h"

bool StatusBarEnabled = true;
bool StatusHelpPage = false;
uint16_t SavedCursorShape = 0xFFFF;

int16_t TimeOn() { return 0; }
int16_t TimeLeft() { return 60; }
void DrawStatusBar(bool) {}
void HideCursor() {}
void ShowCursor() {}
