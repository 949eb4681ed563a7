#include "pc/cpu.h"

#include <array>

#include "pc/io_bus.h"

namespace pc {
namespace {

struct Cpu {
  bool interruptFlag = true;
  bool inHandler = false;
  std::array<InterruptHandler, 256> vectors{};
  InterruptController* controller = nullptr;
};

Cpu& TheCpu() {
  static Cpu cpu;
  return cpu;
}

}  // namespace

void ResetCpu() { TheCpu() = Cpu{}; }

void DisableInterrupts() {
  TraceEvent("cli");
  TheCpu().interruptFlag = false;
}

void EnableInterrupts() {
  TraceEvent("sti");
  TheCpu().interruptFlag = true;
  DeliverInterrupts();
}

bool InterruptsEnabled() { return TheCpu().interruptFlag; }

InterruptHandler GetVector(uint8_t vector) { return TheCpu().vectors[vector]; }
void SetVector(uint8_t vector, InterruptHandler handler) { TheCpu().vectors[vector] = handler; }

void AttachInterruptController(InterruptController* controller) { TheCpu().controller = controller; }
InterruptController* AttachedInterruptController() { return TheCpu().controller; }

void DeliverInterrupts() {
  Cpu& cpu = TheCpu();
  // The handler runs with IF clear, so nothing nests; a line still pending after its
  // handler returned is taken at once, as the CPU would after IRET.
  while (cpu.interruptFlag && !cpu.inHandler && cpu.controller && cpu.controller->InterruptPending()) {
    const uint8_t vector = cpu.controller->Acknowledge();
    InterruptHandler handler = cpu.vectors[vector];
    if (!handler) continue;  // no handler: the vector's default IRET
    cpu.inHandler = true;
    cpu.interruptFlag = false;
    handler();
    cpu.interruptFlag = true;  // IRET restores the flags
    cpu.inHandler = false;
  }
}

}  // namespace pc
