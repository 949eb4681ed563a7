// Which multitasking host the door runs under, and the release of an idle time slice.
#pragma once

#include <cstdint>

extern int16_t MultitaskerKind;

int16_t DetectMultitasker();
void ReleaseTimeSlice();

// The host-dependent routines, indexed by kind 0 to 4 (0 none, 1 DESQview, 2 enhanced-mode
// Windows, 3 and 4 the OS/2 virtual DOS machine below and from minor version 10).
using MultitaskerTest = bool (*)();
using MultitaskerRelease = void (*)();
inline constexpr int kMultitaskerKinds = 5;
extern const MultitaskerTest MultitaskerTests[kMultitaskerKinds];
extern const MultitaskerRelease MultitaskerReleases[kMultitaskerKinds];
