#include "door/platform/multitasker.h"

int16_t MultitaskerKind = 0;

int16_t DetectMultitasker() { return 0; }
void ReleaseTimeSlice() {}
