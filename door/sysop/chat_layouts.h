// The two layouts of a chat, run by SysopChat until the sysop's ESC.
#pragma once

#include <cstdint>

struct ClockTimeOfDay;

void SplitScreenChat();
void LineChat();

// Between the chat's polls when neither side has typed. The machine sends line output and
// shows the screen only when the door waits, so the chat waits here: for a key, a line
// byte or the next timer tick, whichever comes first, using no processor meanwhile.
void ChatIdle();

// Set by SysopChat for a split-screen chat on a terminal that answered the ANSI probe.
extern bool ChatPlacesText;
// Clock time in seconds since midnight when the chat began, and at each minute refresh.
extern int32_t ChatMinuteMark;
int32_t ChatClockSeconds(const ClockTimeOfDay& t);
