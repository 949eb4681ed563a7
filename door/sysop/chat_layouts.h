// The two layouts of a chat, run by SysopChat until the sysop's ESC.
#pragma once

#include <cstdint>

struct ClockTimeOfDay;

void SplitScreenChat();
void LineChat();

// Between the chat's polls: output reaches the caller and the screen is shown, and the door
// sleeps until a key, a line byte or the next timer tick.
void ChatIdle();

// Set by SysopChat for a split-screen chat on a terminal that answered the ANSI probe.
extern bool ChatPlacesText;
// Clock time in seconds since midnight when the chat began, and at each minute refresh.
extern int32_t ChatMinuteMark;
int32_t ChatClockSeconds(const ClockTimeOfDay& t);
