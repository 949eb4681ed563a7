#include "door/platform/console.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "door/state/exit_reason.h"
#include "pc/bios.h"
#include "pc/caller_line.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/regs.h"

uint8_t ConsoleAttribute = 7;
bool ConsoleSnowCheck = false;

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr int kRowBytes = kColumns * 2;

struct ConsoleState {
  int left = 1, top = 1, right = kColumns, bottom = kRows;
  int videoMode = 3;
};

// A plain global, not a function-local static: every drawn byte reads it.
constinit ConsoleState state;

// The cursor lives in the BIOS data area (0-based), where the host looks for it.
int AbsColumn() { return pc::CursorColumn() + 1; }
int AbsRow() { return pc::CursorRow() + 1; }
void SetAbs(int column, int row) { pc::SetCursorPosition(column - 1, row - 1); }

uint16_t CellOffset(int column, int row) { return static_cast<uint16_t>((row - 1) * kRowBytes + (column - 1) * 2); }

// Any position the BIOS cursor can hold, wrapping inside the segment.
void PutCell(uint16_t segment, int column, int row, uint8_t ch, uint8_t attr) {
  const uint16_t offset = CellOffset(column, row);
  pc::PokeB(segment, offset, ch);
  pc::PokeB(segment, static_cast<uint16_t>(offset + 1), attr);
}

// The cells of one screen row from `column` on; the caller keeps them on the screen.
uint8_t* CellsAt(uint16_t segment, int column, int row) {
  return pc::MemoryBase() + pc::Linear(segment, CellOffset(column, row));
}

bool OnScreen(int column, int row) { return column >= 1 && column <= kColumns && row >= 1 && row <= kRows; }

// Glyphs into consecutive cells, all in one attribute. Sixteen at a time through a local
// block of fixed size, which the compiler turns into a few vector moves.
void FillCells(uint8_t* cell, const uint8_t* glyphs, size_t count, uint8_t attribute) {
  constexpr size_t kBlock = 16;
  size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    uint8_t in[kBlock];
    uint8_t out[2 * kBlock];
    std::memcpy(in, glyphs + i, kBlock);
    for (size_t j = 0; j < kBlock; ++j) {
      out[2 * j] = in[j];
      out[2 * j + 1] = attribute;
    }
    std::memcpy(cell + 2 * i, out, sizeof out);
  }
  for (; i < count; ++i) {
    cell[2 * i] = glyphs[i];
    cell[2 * i + 1] = attribute;
  }
}

// What a cleared row holds, in the attribute of the last clearing: a clear is then one copy
// per row.
struct BlankRow {
  int attribute = -1;
  std::array<uint8_t, kRowBytes> cells{};
};
constinit BlankRow blankRow;

const uint8_t* BlankCells(uint8_t attribute) {
  if (blankRow.attribute != attribute) {
    for (size_t i = 0; i < blankRow.cells.size(); i += 2) {
      blankRow.cells[i] = ' ';
      blankRow.cells[i + 1] = attribute;
    }
    blankRow.attribute = attribute;
  }
  return blankRow.cells.data();
}

void ClearCells(uint16_t segment, int row, int fromColumn, int toColumn) {
  if (fromColumn > toColumn) return;
  if (OnScreen(fromColumn, row) && toColumn <= kColumns) {
    std::memcpy(CellsAt(segment, fromColumn, row), BlankCells(ConsoleAttribute),
                static_cast<size_t>(toColumn - fromColumn + 1) * 2);
    return;
  }
  for (int c = fromColumn; c <= toColumn; ++c) PutCell(segment, c, row, ' ', ConsoleAttribute);
}

// Row by row, top down: no two rows overlap, so each is a plain copy (under the fuzz build's
// AddressSanitizer one memmove of the whole window is a byte loop; a memcpy is not).
void ScrollUp(uint16_t segment) {
  const ConsoleState& s = state;
  const size_t width = static_cast<size_t>(s.right - s.left + 1) * 2;
  for (int r = s.top; r < s.bottom; ++r) std::memcpy(CellsAt(segment, s.left, r), CellsAt(segment, s.left, r + 1), width);
  ClearCells(segment, s.bottom, s.left, s.right);
}

void LineFeed(uint16_t segment, int& row) {
  if (row < state.bottom) {
    ++row;
  } else {
    ScrollUp(segment);
  }
}

bool InsideWindow(int column, int row) {
  return column >= state.left && column <= state.right && row >= state.top && row <= state.bottom;
}

void StandardOutput(std::string_view bytes) { ConsoleWrite(bytes); }

}  // namespace

void ConsoleInit() {
  ConsoleState& s = state;
  s = ConsoleState{};
  s.videoMode = pc::PeekB(pc::kBiosDataSegment, pc::kBdaVideoMode);
  ConsoleSnowCheck = pc::Host().IsCga() && (s.videoMode == 2 || s.videoMode == 3);
  ConsoleAttribute = 7;
  pc::dos::SetStandardOutput(&StandardOutput);
}

void ConsoleWriteChar(uint8_t c) {
  const ConsoleState& s = state;
  int column = AbsColumn();
  int row = AbsRow();
  switch (c) {
    case 7:  // bell
      pc::Host().Beep();
      return;
    case 8:  // back one column, nothing erased
      if (column > s.left) --column;
      break;
    case 10:  // line feed: down, same column
      LineFeed(pc::TextSegment(), row);
      break;
    case 13:  // carriage return
      column = s.left;
      break;
    default: {
      const uint16_t segment = pc::TextSegment();
      PutCell(segment, column, row, c, ConsoleAttribute);
      if (++column > s.right) {
        column = s.left;
        LineFeed(segment, row);
      }
      break;
    }
  }
  SetAbs(column, row);
}

void ConsoleWriteGlyphs(const uint8_t* glyphs, size_t count) {
  const ConsoleState& s = state;
  const uint16_t segment = pc::TextSegment();  // once per write: the BIOS's video mode decides it
  const uint8_t attribute = ConsoleAttribute;
  int column = AbsColumn();
  int row = AbsRow();
  while (count > 0) {
    size_t drawn = 1;
    if (InsideWindow(column, row)) {
      // The rest of the row in one go; the window lies on the screen.
      drawn = std::min(count, static_cast<size_t>(s.right - column + 1));
      FillCells(CellsAt(segment, column, row), glyphs, drawn, attribute);
    } else {
      // A cursor left outside the window (by a restore or the BIOS) draws cell by cell.
      PutCell(segment, column, row, *glyphs, attribute);
    }
    glyphs += drawn;
    count -= drawn;
    column += static_cast<int>(drawn);
    if (column > s.right) {
      column = s.left;
      LineFeed(segment, row);
    }
  }
  SetAbs(column, row);
}

void ConsoleWrite(std::string_view bytes) {
  for (char c : bytes) ConsoleWriteChar(static_cast<uint8_t>(c));
}

void ConsoleWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) return;
  ConsoleState& s = state;
  s.left = left;
  s.top = top;
  s.right = right;
  s.bottom = bottom;
  SetAbs(left, top);
}

ConsoleWindowRect ConsoleCurrentWindow() {
  const ConsoleState& s = state;
  return {s.left, s.top, s.right, s.bottom};
}

void ConsoleClearWindow() {
  const ConsoleState& s = state;
  const uint16_t segment = pc::TextSegment();
  for (int r = s.top; r <= s.bottom; ++r) ClearCells(segment, r, s.left, s.right);
  SetAbs(s.left, s.top);
}

void ConsoleClearToLineEnd() { ClearCells(pc::TextSegment(), AbsRow(), AbsColumn(), state.right); }
void ConsoleMoveCursor(int column, int row) {
  const ConsoleState& s = state;
  const int absColumn = s.left + column - 1;
  const int absRow = s.top + row - 1;
  if (column < 1 || row < 1 || absColumn > s.right || absRow > s.bottom) return;
  SetAbs(absColumn, absRow);
}

int ConsoleCursorColumn() { return AbsColumn() - state.left + 1; }
int ConsoleCursorRow() { return AbsRow() - state.top + 1; }

bool ConsoleKeyWaiting() {
  pc::Sync();
  return pc::Host().KeyAvailable();
}

uint8_t ConsoleReadKey() {
  while (!ConsoleKeyWaiting()) {
    // The sysop's terminal hung up: no key will come, and the session ends in order.
    if (pc::HangUpSignalled()) {
      NoteExitReason("hang-up signal: the terminal is gone");
      pc::dos::Halt(0);
    }
    pc::PrepareToWait();
    pc::Host().WaitUntil(std::numeric_limits<int64_t>::max());
  }
  return pc::Host().TakeKeyByte();
}

void ConsoleReadLine(std::string& destination, size_t maxLength) {
  std::string line;
  for (;;) {
    const uint8_t key = ConsoleReadKey();
    if (key == 0) {  // an extended key has no place in a line
      ConsoleReadKey();
      continue;
    }
    if (key == 13) break;
    if (key == 8 || key == 127) {
      if (!line.empty()) {
        line.pop_back();
        ConsoleWrite("\b \b");
      }
      continue;
    }
    if (line.size() < maxLength) {
      line.push_back(static_cast<char>(key));
      ConsoleWriteChar(key);
    }
  }
  ConsoleWrite("\r\n");
  destination = line;
}

void ConsoleDelay(int milliseconds) {
  if (milliseconds <= 0) return;
  pc::PrepareToWait();
  pc::Host().Delay(static_cast<int64_t>(milliseconds) * 1000);
  pc::Sync();
}

int ConsoleVideoMode() { return state.videoMode; }

ClockTimeOfDay ClockTime() {
  pc::Regs r;
  r.set_ah(0x2C);
  pc::Intr(0x21, r);
  return {r.ch(), r.cl(), r.dh(), r.dl()};
}
