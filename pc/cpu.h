// The CPU as the door sees it: the interrupt flag, the vector table and IRQ delivery.
// A device raises its line at its interrupt controller, which drives the CPU's INTR pin;
// at the next call into the machine, with the flag set, the CPU acknowledges the
// controller and runs the handler installed on the vector it names, with the flag clear
// until the handler returns.
#pragma once

#include <cstdint>

#include "pc/io_bus.h"

namespace pc {

// A "far code address": the door installs plain procedures as interrupt handlers.
using InterruptHandler = void (*)();

// The 8259 pair (or anything in its place) as the CPU's INTR/INTA lines see it. A
// controller drives INTR with SetInterruptRequest whenever its output changes.
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  virtual bool InterruptPending() = 0;  // INTR asserted
  virtual uint8_t Acknowledge() = 0;    // INTA cycle: the vector number
};

namespace detail {
inline bool interruptFlag = true;
}  // namespace detail

// The attached controller's INT output, as seen on the CPU's INTR pin.
inline void SetInterruptRequest(bool level) {
  detail::intrPin = level;
  if (level) detail::entriesBeforeLook = 0;
}

inline void DisableInterrupts() {  // CLI
  TraceEvent("cli");
  detail::interruptFlag = false;
}
inline void EnableInterrupts() {  // STI
  TraceEvent("sti");
  detail::interruptFlag = true;
  if (detail::intrPin) DeliverInterrupts();
}
inline bool InterruptsEnabled() { return detail::interruptFlag; }

InterruptHandler GetVector(uint8_t vector);
void SetVector(uint8_t vector, InterruptHandler handler);

void AttachInterruptController(InterruptController* controller);
InterruptController* AttachedInterruptController();

}  // namespace pc
