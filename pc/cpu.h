// The CPU as the door sees it: the interrupt flag, the vector table and IRQ delivery.
// A device raises its line at its interrupt controller; at the next call into the
// machine, with the flag set, the CPU acknowledges the controller and runs the handler
// installed on the vector it names, with the flag clear until the handler returns.
#pragma once

#include <cstdint>

namespace pc {

// A "far code address": the door installs plain procedures as interrupt handlers.
using InterruptHandler = void (*)();

// The 8259 pair (or anything in its place) as the CPU's INTR/INTA lines see it.
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  virtual bool InterruptPending() = 0;  // INTR asserted
  virtual uint8_t Acknowledge() = 0;    // INTA cycle: the vector number
};

void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI
bool InterruptsEnabled();

InterruptHandler GetVector(uint8_t vector);
void SetVector(uint8_t vector, InterruptHandler handler);

void AttachInterruptController(InterruptController* controller);
InterruptController* AttachedInterruptController();

// Run any interrupt that is due (called on every entry into the machine).
void DeliverInterrupts();

}  // namespace pc
