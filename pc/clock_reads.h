// Which of the machine's clocks the door has read since it last gave up its time slice.
// A release need only last until one of those can next change: a door that has looked
// only at the time of day, in whole seconds, learns nothing from the 18.2 ticks between.
#pragma once

#include <cstdint>

namespace pc {

enum ClockRead : uint8_t {
  kReadNoClock = 0,
  kReadTimeOfDay = 1,  // INT 21h 2Ch, used by the door in whole seconds
  kReadTickCount = 2,  // the BIOS tick count or the midnight flag at 0040:006Ch..0070h
};

namespace detail {
inline uint8_t clocksRead = kReadNoClock;
}  // namespace detail

inline void NoteClockRead(ClockRead clock) { detail::clocksRead |= clock; }
// What was read since the last call, and a fresh note from here on.
inline uint8_t TakeClocksRead() {
  const uint8_t read = detail::clocksRead;
  detail::clocksRead = kReadNoClock;
  return read;
}

}  // namespace pc
