// Block copies of screen cells between screen memory and a buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/console/screen_save.h"
#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "pc/cga.h"
#include "pc/io_bus.h"
#include "pc/memory.h"
#include "sim_machine.h"

namespace {

using skribtest::SimMachine;

// Fills screen memory with a computed pattern, copies rectangles out with SaveScreenRegion and
// back with RestoreScreenRegion, then compares memory byte by byte. Screen() works out its address
// from DoorState.VideoSegment at every call, so it follows a test that moves the segment. The
// later tests watch the CGA ports instead of the cells, through a port trace or a device mapped in
// place of the card. ConsoleSnowCheck is shared state that decides whether those ports are
// touched, so each test that turns it on turns it off again.
uint8_t* Screen() { return pc::MemoryBase() + pc::Linear(DoorState.VideoSegment, 0); }

// Every cell different: its character and attribute follow from its place.
void FillScreen(uint8_t salt) {
  // The casts wrap modulo 256, so the pattern repeats every 256 cells, yet a copy one row off
  // still shows: 80 cells further on, the character differs by 560 mod 256 = 48 and the attribute
  // by 1040 mod 256 = 16.
  for (int i = 0; i < 2000; ++i) {
    Screen()[i * 2] = static_cast<uint8_t>(i * 7 + salt);
    Screen()[i * 2 + 1] = static_cast<uint8_t>(i * 13 + salt + 1);
  }
}

TEST(ScreenSave, WholeScreenRoundTripKeepsStatusRowsCursorAndWindow) {
  SimMachine m;
  // The window stops at row 23 while the copy covers 25 rows, so this fails if the region is
  // clipped to the window or counted from it.
  ConsoleWindow(1, 1, 80, 23);
  ConsoleMoveCursor(17, 9);
  FillScreen(3);
  const std::vector<uint8_t> before(Screen(), Screen() + 4000);

  std::vector<uint8_t> saved(4000);
  SaveScreenRegion(1, 1, 80, 25, saved.data());
  EXPECT_EQ(saved, before);
  // A salt 96 higher changes every byte, so no cell can match `before` unless the restore wrote
  // it.
  FillScreen(99);
  RestoreScreenRegion(1, 1, 80, 25, saved.data());

  EXPECT_EQ(std::vector<uint8_t>(Screen(), Screen() + 4000), before);
  EXPECT_EQ(ConsoleCursorColumn(), 17);
  EXPECT_EQ(ConsoleCursorRow(), 9);
  EXPECT_EQ(ConsoleCurrentWindow().top, 1);
  EXPECT_EQ(ConsoleCurrentWindow().bottom, 23);
}

TEST(ScreenSave, RegionsAreRowsOfCellsWithoutGaps) {
  const struct {
    int16_t left, top, right, bottom;
    // Width times height times two bytes a cell: columns 3 to 5 and rows 2 to 4 give 3 * 3 * 2 =
    // 18.
    size_t bytes;
  } cases[] = {
      {1, 5, 79, 5, 158},     // the first 79 cells of row 5
      {1, 7, 80, 10, 640},    // rows 7 to 10 one after another
      {1, 18, 80, 21, 640},   // the caller's kept rows in a chat
      {33, 11, 45, 11, 26},   // inside a row
      {80, 25, 80, 25, 2},    // the very last cell
      {3, 2, 5, 4, 18},       // a block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + "," + std::to_string(c.right) + "," +
                 std::to_string(c.bottom));
    SimMachine m;
    FillScreen(5);
    const std::vector<uint8_t> original(Screen(), Screen() + 4000);
    std::vector<uint8_t> saved(c.bytes + 8, 0xEE);  // a guard past the region
    SaveScreenRegion(c.left, c.top, c.right, c.bottom, saved.data());
    // `at` runs on from one row to the next with no stride, which is what pins the packed layout
    // of the buffer.
    size_t at = 0;
    for (int row = c.top; row <= c.bottom; ++row)
      for (int column = c.left; column <= c.right; ++column, at += 2) {
        ASSERT_EQ(saved[at], m.Char(column, row));
        ASSERT_EQ(saved[at + 1], m.Attr(column, row));
      }
    EXPECT_EQ(at, c.bytes);
    // The first byte past the region must still hold the filler, or the save wrote too far.
    EXPECT_EQ(saved[c.bytes], 0xEE);

    // Back in the same place, over other cells, and nowhere else.
    FillScreen(77);
    const std::vector<uint8_t> other(Screen(), Screen() + 4000);
    RestoreScreenRegion(c.left, c.top, c.right, c.bottom, saved.data());
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column) {
        const bool inside = column >= c.left && column <= c.right && row >= c.top && row <= c.bottom;
        // Offset of the cell's character in screen memory, with the attribute one byte after it:
        // column 3 of row 2 is 160 + 4 = 164.
        const size_t i = static_cast<size_t>((row - 1) * 160 + (column - 1) * 2);
        const std::vector<uint8_t>& expected = inside ? original : other;
        ASSERT_EQ(Screen()[i], expected[i]) << column << "," << row;
        ASSERT_EQ(Screen()[i + 1], expected[i + 1]) << column << "," << row;
      }
  }
}

TEST(ScreenSave, MonochromeScreenMemory) {
  SimMachine m;
  DoorState.VideoSegment = pc::kMonoTextSegment;
  // Both writes go to column 2 of row 5, one in each segment, so the letter that comes back tells
  // which memory was read.
  pc::PokeB(pc::kMonoTextSegment, 4 * 160 + 2, 'M');
  pc::PokeB(pc::kColourTextSegment, 4 * 160 + 2, 'C');
  uint8_t cell[2];
  SaveScreenRegion(2, 5, 2, 5, cell);
  EXPECT_EQ(cell[0], 'M');
}

TEST(ScreenSave, SnowFlagOffLeavesTheCgaPortsAlone) {
  SimMachine m;
  ConsoleSnowCheck = false;
  std::vector<uint8_t> saved(4000);
  pc::StartPortTrace();
  SaveScreenRegion(1, 1, 80, 25, saved.data());
  RestoreScreenRegion(1, 1, 80, 25, saved.data());
  EXPECT_EQ(pc::StopPortTrace(), std::vector<std::string>{});
}

TEST(ScreenSave, SnowFlagOnWaitsForRetraceTurnsTheDisplayOffAndBackToTheBiosMode) {
  SimMachine m;
  ConsoleSnowCheck = true;
  // The closing port write is expected to repeat this byte, and the one before it to be the same
  // byte with the display enable bit 0x08 cleared: 0x2D becomes 0x25.
  pc::PokeB(pc::kBiosDataSegment, pc::kBdaCrtModeControl, 0x2D);  // the mode the BIOS set
  uint8_t row[160];
  pc::StartPortTrace();
  SaveScreenRegion(1, 3, 80, 3, row);
  // Three polls find no retrace; the fourth reads 09, whose bit 0x08 marks vertical retrace, and
  // ends the wait.
  const std::vector<std::string> expected = {"in 3DA 00", "in 3DA 00", "in 3DA 00", "in 3DA 09", "out 3D8 25",
                                             "out 3D8 2D"};
  EXPECT_EQ(pc::StopPortTrace(), expected);
  pc::StartPortTrace();
  RestoreScreenRegion(1, 3, 80, 3, row);
  const std::vector<std::string> trace = pc::StopPortTrace();
  // The number of polls is left open for the restore; only the last poll and the two mode writes
  // are pinned.
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[trace.size() - 3].substr(0, 8), "in 3DA 0");
  EXPECT_EQ(trace[trace.size() - 2], "out 3D8 25");
  EXPECT_EQ(trace.back(), "out 3D8 2D");
  ConsoleSnowCheck = false;
}

// Stands in for the CGA and notes what screen memory held at each mode write.
class ModeProbe : public pc::IoDevice {
 public:
  // Reporting retrace at every read lets the wait end without any simulated time passing.
  uint8_t In(uint16_t) override { return pc::kCgaStatusVerticalRetrace; }
  void Out(uint16_t, uint8_t value) override { writes.push_back({value, Screen()[0]}); }
  std::vector<std::pair<uint8_t, uint8_t>> writes;  // mode, character of cell 1,1
};

TEST(ScreenSave, TheWholeCopyRunsWithTheDisplayOff) {
  SimMachine m;
  ModeProbe probe;
  pc::MapPorts(pc::kCgaModeControlPort, 1, &probe);
  pc::MapPorts(pc::kCgaStatusPort, 1, &probe);
  ConsoleSnowCheck = true;
  Screen()[0] = 'a';
  const uint8_t cells[4] = {'b', 7, 'c', 7};
  RestoreScreenRegion(1, 1, 2, 1, cells);
  ConsoleSnowCheck = false;
  // The probe lives on this test's stack, so it has to leave the port map before it is destroyed.
  pc::UnmapPorts(&probe);
  ASSERT_EQ(probe.writes.size(), 2u);
  EXPECT_EQ(probe.writes[0], std::make_pair(uint8_t{0x25}, uint8_t{'a'}));  // off before the copy
  EXPECT_EQ(probe.writes[1].second, 'b');                                    // on after it
}

}  // namespace
