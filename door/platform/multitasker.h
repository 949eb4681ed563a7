// Which multitasking host the door runs under, and the release of an idle time slice.
#pragma once

#include <cstdint>

extern int16_t MultitaskerKind;

int16_t DetectMultitasker();
void ReleaseTimeSlice();
