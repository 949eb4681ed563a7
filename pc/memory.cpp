/*
 * Copies blocks between host buffers and the machine's memory without entering the machine, so a
 * copied tick count is only as fresh as the last look.
 */
#include "pc/memory.h"

#include <cstring>

namespace pc {

void CopyFromMemory(uint16_t segment, uint16_t offset, void* dest, size_t bytes) {
  auto* out = static_cast<uint8_t*>(dest);
  const uint32_t start = detail::Address(segment, offset);
  if (start + bytes <= kMemorySize) {
    std::memcpy(out, detail::ram + start, bytes);
    return;
  }
  // Past the top the copy continues at address 0: two bytes from F000:FFFF come from FFFFFh and
  // 00000h.
  for (size_t i = 0; i < bytes; ++i) out[i] = detail::ram[(start + i) % kMemorySize];
}

void CopyToMemory(uint16_t segment, uint16_t offset, const void* src, size_t bytes) {
  const auto* in = static_cast<const uint8_t*>(src);
  const uint32_t start = detail::Address(segment, offset);
  if (start + bytes <= kMemorySize) {
    std::memcpy(detail::ram + start, in, bytes);
    return;
  }
  for (size_t i = 0; i < bytes; ++i) detail::ram[(start + i) % kMemorySize] = in[i];
}

}  // namespace pc
