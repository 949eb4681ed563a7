#include "pc/cpu.h"

#include <array>

namespace pc {
namespace {

struct Cpu {
  bool inHandler = false;
  std::array<InterruptHandler, 256> vectors{};
  InterruptController* controller = nullptr;
};

Cpu cpu;

}  // namespace

void ResetCpu() {
  cpu = Cpu{};
  detail::interruptFlag = true;
  detail::intrPin = false;
}

InterruptHandler GetVector(uint8_t vector) { return cpu.vectors[vector]; }
void SetVector(uint8_t vector, InterruptHandler handler) { cpu.vectors[vector] = handler; }

void AttachInterruptController(InterruptController* controller) {
  cpu.controller = controller;
  SetInterruptRequest(controller && controller->InterruptPending());
}
InterruptController* AttachedInterruptController() { return cpu.controller; }

void DeliverInterrupts() {
  // The handler runs with IF clear, so nothing nests; a line still pending after its
  // handler returned is taken at once, as the CPU would after IRET.
  while (detail::interruptFlag && !cpu.inHandler && cpu.controller && cpu.controller->InterruptPending()) {
    const uint8_t vector = cpu.controller->Acknowledge();
    InterruptHandler handler = cpu.vectors[vector];
    if (!handler) continue;  // no handler: the vector's default IRET
    cpu.inHandler = true;
    detail::interruptFlag = false;
    handler();
    detail::interruptFlag = true;  // IRET restores the flags
    cpu.inHandler = false;
  }
}

}  // namespace pc
