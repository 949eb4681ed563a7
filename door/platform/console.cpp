#include "door/platform/console.h"

#include <limits>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/regs.h"

uint8_t ConsoleAttribute = 7;
bool ConsoleSnowCheck = false;

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct ConsoleState {
  int left = 1, top = 1, right = kColumns, bottom = kRows;
  int videoMode = 3;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

// The cursor lives in the BIOS data area (0-based), where the host looks for it.
int AbsColumn() { return pc::CursorColumn() + 1; }
int AbsRow() { return pc::CursorRow() + 1; }
void SetAbs(int column, int row) { pc::SetCursorPosition(column - 1, row - 1); }

void PutCell(int column, int row, uint8_t ch, uint8_t attr) {
  const uint16_t offset = static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2);
  pc::PokeB(pc::TextSegment(), offset, ch);
  pc::PokeB(pc::TextSegment(), static_cast<uint16_t>(offset + 1), attr);
}

void ClearCells(int row, int fromColumn, int toColumn) {
  for (int c = fromColumn; c <= toColumn; ++c) PutCell(c, row, ' ', ConsoleAttribute);
}

void ScrollUp() {
  const ConsoleState& s = State();
  const uint16_t seg = pc::TextSegment();
  const size_t width = static_cast<size_t>(s.right - s.left + 1) * 2;
  uint8_t row[kColumns * 2];
  for (int r = s.top; r < s.bottom; ++r) {
    pc::CopyFromMemory(seg, static_cast<uint16_t>(r * 160 + (s.left - 1) * 2), row, width);
    pc::CopyToMemory(seg, static_cast<uint16_t>((r - 1) * 160 + (s.left - 1) * 2), row, width);
  }
  ClearCells(s.bottom, s.left, s.right);
}

void LineFeed(int& row) {
  if (row < State().bottom) {
    ++row;
  } else {
    ScrollUp();
  }
}

void StandardOutput(std::string_view bytes) { ConsoleWrite(bytes); }

}  // namespace

void ConsoleInit() {
  ConsoleState& s = State();
  s = ConsoleState{};
  s.videoMode = pc::PeekB(pc::kBiosDataSegment, pc::kBdaVideoMode);
  ConsoleSnowCheck = pc::Host().IsCga() && (s.videoMode == 2 || s.videoMode == 3);
  ConsoleAttribute = 7;
  pc::dos::SetStandardOutput(&StandardOutput);
}

void ConsoleWriteChar(uint8_t c) {
  const ConsoleState& s = State();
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
      LineFeed(row);
      break;
    case 13:  // carriage return
      column = s.left;
      break;
    default:
      PutCell(column, row, c, ConsoleAttribute);
      if (++column > s.right) {
        column = s.left;
        LineFeed(row);
      }
      break;
  }
  SetAbs(column, row);
}

void ConsoleWrite(std::string_view bytes) {
  for (char c : bytes) ConsoleWriteChar(static_cast<uint8_t>(c));
}

void ConsoleWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) return;
  ConsoleState& s = State();
  s.left = left;
  s.top = top;
  s.right = right;
  s.bottom = bottom;
  SetAbs(left, top);
}

ConsoleWindowRect ConsoleCurrentWindow() {
  const ConsoleState& s = State();
  return {s.left, s.top, s.right, s.bottom};
}

void ConsoleClearWindow() {
  const ConsoleState& s = State();
  for (int r = s.top; r <= s.bottom; ++r) ClearCells(r, s.left, s.right);
  SetAbs(s.left, s.top);
}

void ConsoleClearToLineEnd() { ClearCells(AbsRow(), AbsColumn(), State().right); }

void ConsoleMoveCursor(int column, int row) {
  const ConsoleState& s = State();
  const int absColumn = s.left + column - 1;
  const int absRow = s.top + row - 1;
  if (column < 1 || row < 1 || absColumn > s.right || absRow > s.bottom) return;
  SetAbs(absColumn, absRow);
}

int ConsoleCursorColumn() { return AbsColumn() - State().left + 1; }
int ConsoleCursorRow() { return AbsRow() - State().top + 1; }

bool ConsoleKeyWaiting() {
  pc::Sync();
  return pc::Host().KeyAvailable();
}

uint8_t ConsoleReadKey() {
  while (!ConsoleKeyWaiting()) {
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

int ConsoleVideoMode() { return State().videoMode; }

ClockTimeOfDay ClockTime() {
  pc::Regs r;
  r.set_ah(0x2C);
  pc::Intr(0x21, r);
  return {r.ch(), r.cl(), r.dh(), r.dl()};
}
