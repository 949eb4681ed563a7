// The modelled PC as one unit: which host it is wired to, and what happens on every
// entry into it (the BIOS tick count follows the host clock, due interrupts run, polled
// devices take in their input).
#pragma once

#include <cstdint>

#include "host/host.h"
#include "pc/entry.h"

namespace pc {

// Wire the machine to a host and bring it to its power-on state: memory cleared, the
// BIOS data area filled, the vector table empty, no devices beyond the fixed ones.
void PowerOn(host::Host& host);
host::Host& Host();
bool PoweredOn();

// Before a wait and at the end: flush the devices, show the screen. The first entry
// after the wait looks at the clock and the devices.
void PrepareToWait();
// The earliest time a device has work of its own (INT64_MAX: none).
int64_t DevicesDueMicros();

// BIOS timer ticks since midnight for a host time (0x1800B0 ticks a day, about 18.2 a second).
uint32_t TicksForMicros(int64_t micros);
inline constexpr uint32_t kTicksPerDay = 0x1800B0;

}  // namespace pc
