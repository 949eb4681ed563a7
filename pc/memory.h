// Conventional memory of the modelled PC: the first megabyte, addressed segment:offset.
// Byte and word accesses are inline: the local screen and the BIOS data area are touched
// for every character the door draws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/clock_reads.h"
#include "pc/entry.h"

namespace pc {

inline constexpr uint32_t kMemorySize = 0x100000;

// Segments and offsets the door touches.
inline constexpr uint16_t kColourTextSegment = 0xB800;
inline constexpr uint16_t kMonoTextSegment = 0xB000;
inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kBdaVideoMode = 0x0049;     // byte: current video mode
inline constexpr uint16_t kBdaCursorPos = 0x0050;     // word: page 0 cursor, column low, row high
inline constexpr uint16_t kBdaCursorShape = 0x0060;   // word: start line high, end line low
inline constexpr uint16_t kBdaCrtModeControl = 0x0065;  // byte: copy of port 3D8h
inline constexpr uint16_t kBdaTimerTicks = 0x006C;    // dword: ticks since midnight
inline constexpr uint16_t kBdaTimerOverflow = 0x0070; // byte: midnight passed

inline constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
}

namespace detail {
alignas(64) inline uint8_t ram[kMemorySize];

// Offsets wrap inside the segment as on the 8086; linear addresses wrap at 1 MiB.
inline uint32_t Address(uint16_t segment, uint16_t offset) { return Linear(segment, offset) & (kMemorySize - 1); }

// A read of the tick count or the midnight flag enters the machine, so it sees the time.
inline bool TouchesTimer(uint16_t segment, uint16_t offset) {
  const uint32_t a = Address(segment, offset);
  return a - (Linear(kBiosDataSegment, kBdaTimerTicks) - 3) <= static_cast<uint32_t>(kBdaTimerOverflow - kBdaTimerTicks + 3);
}
}  // namespace detail

// A read of the timer's bytes: the machine is entered, and the release that follows knows
// the door is watching ticks.
inline void EnterForTimer() {
  NoteClockRead(kReadTickCount);
  Sync();
}

inline uint8_t PeekB(uint16_t segment, uint16_t offset) {
  if (detail::TouchesTimer(segment, offset)) EnterForTimer();
  return detail::ram[detail::Address(segment, offset)];
}
// A word or double word is one read: the machine is entered once, so the tick count cannot
// move between its bytes.
inline uint16_t PeekW(uint16_t segment, uint16_t offset) {
  if (detail::TouchesTimer(segment, offset)) EnterForTimer();
  return static_cast<uint16_t>(detail::ram[detail::Address(segment, offset)] |
                               (detail::ram[detail::Address(segment, static_cast<uint16_t>(offset + 1))] << 8));
}
inline uint32_t PeekD(uint16_t segment, uint16_t offset) {
  if (detail::TouchesTimer(segment, offset)) EnterForTimer();
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | detail::ram[detail::Address(segment, static_cast<uint16_t>(offset + i))];
  return value;
}
inline void PokeB(uint16_t segment, uint16_t offset, uint8_t value) { detail::ram[detail::Address(segment, offset)] = value; }
inline void PokeW(uint16_t segment, uint16_t offset, uint16_t value) {
  PokeB(segment, offset, static_cast<uint8_t>(value));
  PokeB(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}
inline void PokeD(uint16_t segment, uint16_t offset, uint32_t value) {
  PokeW(segment, offset, static_cast<uint16_t>(value));
  PokeW(segment, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(value >> 16));
}

// Block moves, as a REP MOVSW would do them.
void CopyFromMemory(uint16_t segment, uint16_t offset, void* dest, size_t bytes);
void CopyToMemory(uint16_t segment, uint16_t offset, const void* src, size_t bytes);

// Raw view for the host's screen drawing and for tests.
inline uint8_t* MemoryBase() { return detail::ram; }

// The low word of the tick count as the memory word it is, without entering the machine:
// for loops whose own port accesses have just brought it up to date (entering again would
// let the simulated clock skip ticks).
inline uint16_t TickCountWord() {
  NoteClockRead(kReadTickCount);
  const uint8_t* ticks = detail::ram + Linear(kBiosDataSegment, kBdaTimerTicks);
  return static_cast<uint16_t>(ticks[0] | (ticks[1] << 8));
}

}  // namespace pc
