// The door's screen as start-up leaves it, and snapshots of screen cells for comparing.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "door/sysop/status_bar.h"
#include "pc/memory.h"
#include "sim_machine.h"

namespace sysoptest {

// Logged on now (the simulated clock starts at noon), screen cleared in attribute 7,
// door window rows 1 to 23, the status bar on rows 24 and 25.
inline void StartDoorScreen() {
  const ClockTimeOfDay now = ClockTime();
  DoorState.LogonTime = {now.Hour, now.Minute, now.Second};
  ConsoleSnowCheck = false;
  ConsoleAttribute = 7;
  ConsoleWindow(1, 1, 80, 25);
  ConsoleClearWindow();
  ConsoleWindow(1, 1, 80, 23);
  DrawStatusBar(true);
}

// A chat only ends with the sysop's ESC: a test whose chat goes on past an hour of
// simulated time has failed, and stops instead of polling on for ever.
inline void GiveUpAfterAnHour(skribtest::SimMachine& m) {
  m.sim.At(m.sim.Now() + host::Seconds(3600), [] { throw std::runtime_error("the chat never ended"); });
}

// The cells of the whole screen, character and attribute.
inline std::vector<uint8_t> Cells() {
  const uint8_t* screen = pc::MemoryBase() + pc::Linear(DoorState.VideoSegment, 0);
  return std::vector<uint8_t>(screen, screen + 4000);
}

// Cells of a row from `first` to `last` column, as they were in a snapshot.
inline std::vector<uint8_t> RowCells(const std::vector<uint8_t>& cells, int row, int first = 1, int last = 80) {
  const auto begin = cells.begin() + (row - 1) * 160 + (first - 1) * 2;
  return std::vector<uint8_t>(begin, begin + (last - first + 1) * 2);
}

// Row text of a snapshot, without trailing blanks.
inline std::string RowText(const std::vector<uint8_t>& cells, int row) {
  std::string text;
  for (int c = 0; c < 80; ++c) text.push_back(static_cast<char>(cells[(row - 1) * 160 + c * 2]));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The door window of a snapshot as it comes back after a repaint: rows 1 to 22 whole and
// row 23 without its last two cells.
inline void ExpectDoorWindowBack(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                                 bool colours) {
  for (int row = 1; row <= 23; ++row) {
    const int last = row == 23 ? 78 : 80;
    for (int column = 1; column <= last; ++column) {
      const size_t i = static_cast<size_t>((row - 1) * 160 + (column - 1) * 2);
      ASSERT_EQ(after[i], before[i]) << "character at " << column << "," << row;
      if (colours) {
        ASSERT_EQ(after[i + 1], before[i + 1]) << "attribute at " << column << "," << row;
      }
    }
  }
}

}  // namespace sysoptest
