// Conventional memory of the modelled PC: the first megabyte, addressed segment:offset.
#pragma once

#include <cstdint>
#include <cstddef>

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

uint8_t PeekB(uint16_t segment, uint16_t offset);
uint16_t PeekW(uint16_t segment, uint16_t offset);
uint32_t PeekD(uint16_t segment, uint16_t offset);
void PokeB(uint16_t segment, uint16_t offset, uint8_t value);
void PokeW(uint16_t segment, uint16_t offset, uint16_t value);
void PokeD(uint16_t segment, uint16_t offset, uint32_t value);

// Block moves, as a REP MOVSW would do them.
void CopyFromMemory(uint16_t segment, uint16_t offset, void* dest, size_t bytes);
void CopyToMemory(uint16_t segment, uint16_t offset, const void* src, size_t bytes);

// Raw view for the host's screen drawing and for tests.
uint8_t* MemoryBase();

}  // namespace pc
