#include "pc/memory.h"

#include <cstring>
#include <vector>

#include "pc/machine.h"

namespace pc {
namespace {

std::vector<uint8_t>& Ram() {
  static std::vector<uint8_t> ram(kMemorySize, 0);
  return ram;
}

// Offsets wrap inside the segment as on the 8086; linear addresses wrap at 1 MiB.
uint32_t Address(uint16_t segment, uint16_t offset) { return Linear(segment, offset) % kMemorySize; }

bool TouchesTimer(uint16_t segment, uint16_t offset) {
  const uint32_t a = Address(segment, offset);
  return a >= Linear(kBiosDataSegment, kBdaTimerTicks) - 3 && a <= Linear(kBiosDataSegment, kBdaTimerOverflow);
}

}  // namespace

uint8_t* MemoryBase() { return Ram().data(); }

uint8_t PeekB(uint16_t segment, uint16_t offset) {
  if (TouchesTimer(segment, offset)) Sync();
  return Ram()[Address(segment, offset)];
}
// A word or double word is one read: the machine is entered once, so the tick count cannot
// move between its bytes.
uint16_t PeekW(uint16_t segment, uint16_t offset) {
  if (TouchesTimer(segment, offset)) Sync();
  const auto& ram = Ram();
  return static_cast<uint16_t>(ram[Address(segment, offset)] | (ram[Address(segment, static_cast<uint16_t>(offset + 1))] << 8));
}
uint32_t PeekD(uint16_t segment, uint16_t offset) {
  if (TouchesTimer(segment, offset)) Sync();
  const auto& ram = Ram();
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | ram[Address(segment, static_cast<uint16_t>(offset + i))];
  return value;
}
void PokeB(uint16_t segment, uint16_t offset, uint8_t value) { Ram()[Address(segment, offset)] = value; }
void PokeW(uint16_t segment, uint16_t offset, uint16_t value) {
  PokeB(segment, offset, static_cast<uint8_t>(value));
  PokeB(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}
void PokeD(uint16_t segment, uint16_t offset, uint32_t value) {
  PokeW(segment, offset, static_cast<uint16_t>(value));
  PokeW(segment, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(value >> 16));
}

void CopyFromMemory(uint16_t segment, uint16_t offset, void* dest, size_t bytes) {
  auto* out = static_cast<uint8_t*>(dest);
  const uint32_t start = Address(segment, offset);
  if (start + bytes <= kMemorySize) {
    std::memcpy(out, Ram().data() + start, bytes);
    return;
  }
  for (size_t i = 0; i < bytes; ++i) out[i] = Ram()[(start + i) % kMemorySize];
}

void CopyToMemory(uint16_t segment, uint16_t offset, const void* src, size_t bytes) {
  const auto* in = static_cast<const uint8_t*>(src);
  const uint32_t start = Address(segment, offset);
  if (start + bytes <= kMemorySize) {
    std::memcpy(Ram().data() + start, in, bytes);
    return;
  }
  for (size_t i = 0; i < bytes; ++i) Ram()[(start + i) % kMemorySize] = in[i];
}

}  // namespace pc
