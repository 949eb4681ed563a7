// Software interrupts with their register-level answers, as the door issues them.
#pragma once

#include <cstdint>

namespace pc {

struct Regs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
  bool carry = false;

  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  void set_al(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void set_ah(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_cx(uint8_t hi, uint8_t lo) { cx = static_cast<uint16_t>((hi << 8) | lo); }
  void set_dx(uint8_t hi, uint8_t lo) { dx = static_cast<uint16_t>((hi << 8) | lo); }
};

// INT n. Supported: 10h (functions 01h, 03h), 15h (101Ah, 1000h, 1025h),
// 21h (0Eh, 19h, 2Ah, 2Bh, 2Ch, 30h), 2Fh (1600h, 1680h). Others return unchanged.
void Intr(uint8_t number, Regs& regs);

// HLT followed by the bytes 35h CAh, the OS/2 virtual DOS machine's idle signature.
void HaltWithIdleSignature();

}  // namespace pc
