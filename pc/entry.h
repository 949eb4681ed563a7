// An entry into the machine: what every port access, every read of the tick count and
// every software interrupt does first. A due interrupt runs; and on the entries the host
// asks for (every one on the simulated host, the first after each wait on the real one)
// the tick count follows the host clock and the polled devices take in their input.
#pragma once

#include <cstdint>

namespace pc {

// Run any interrupt that is due.
void DeliverInterrupts();

namespace detail {
inline bool intrPin = false;  // the CPU's INTR input, as the attached controller drives it
inline int32_t entriesBeforeLook = 0;
inline bool skipIdlePolls = false;  // the host's answer at power-on
void Look();  // clock, devices, then interrupts
}  // namespace detail

// INTR rising makes the next entry a look, which delivers the interrupt; so an entry
// has a single count to test.
inline void Sync() {
  if (--detail::entriesBeforeLook <= 0) detail::Look();
}

}  // namespace pc
