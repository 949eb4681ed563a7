#include "door/sysop/status_bar.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "pc/bios.h"
#include "pc/memory.h"
#include "pc/regs.h"

bool StatusBarEnabled;
bool StatusHelpPage;
uint16_t SavedCursorShape;

namespace {

constexpr uint16_t kShapeNotRead = 0xFFFF;
constexpr uint16_t kHiddenCursorShape = 0x2000;  // bit 5 of the start line hides it
constexpr uint8_t kVideoBios = 0x10;
constexpr uint8_t kStatusAttribute = 0x70;
constexpr int32_t kSecondsPerDay = 86400;

const StateReset reset([] {
  StatusBarEnabled = true;
  StatusHelpPage = false;
  SavedCursorShape = kShapeNotRead;
});

void ReadCursorShapeOnce() {
  if (SavedCursorShape != kShapeNotRead) return;
  pc::Regs r;
  r.set_ah(0x03);  // read cursor position and shape, page 0 in BH
  r.bx = 0;
  pc::Intr(kVideoBios, r);
  SavedCursorShape = r.cx;
}

void SetCursorShape(uint16_t shape) {
  pc::Regs r;
  r.set_ah(0x01);
  r.cx = shape;
  pc::Intr(kVideoBios, r);
}

constexpr int kBarColumns = 80;
constexpr int kBarRows = 2;
constexpr int kBarTopScreenRow = 24;

// A text ends at the bar's right edge: past it the console would wrap onto the other row,
// and its last cell, on the bottom row, would scroll the whole bar up. That cell is put
// into screen memory directly.
void WriteAt(int column, int row, std::string_view text) {
  ConsoleMoveCursor(column, row);
  const int first = ConsoleCursorColumn();
  const size_t room = static_cast<size_t>(kBarColumns - first + 1);
  if (text.size() > room) text = text.substr(0, room);
  if (ConsoleCursorRow() == kBarRows && text.size() == room && !text.empty()) {
    ConsoleWrite(text.substr(0, room - 1));
    const uint16_t cell = static_cast<uint16_t>(((kBarTopScreenRow + kBarRows - 1) - 1) * 160 + (kBarColumns - 1) * 2);
    pc::PokeB(pc::TextSegment(), cell, static_cast<uint8_t>(text.back()));
    pc::PokeB(pc::TextSegment(), static_cast<uint16_t>(cell + 1), ConsoleAttribute);
    return;
  }
  ConsoleWrite(text);
}

// Right-aligned in three characters; a wider number is written in full.
std::string Field3(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", value);
  return text;
}

int CentredOn(int column, size_t length) { return column - static_cast<int>(length / 2); }

// What the caller's page shows, read as a draw reads it (the clock twice: for the time on,
// then inside the time left).
struct CallerFields {
  int16_t timeOn = 0;
  int16_t timeLeft = 0;
  bool operator==(const CallerFields&) const = default;
};

CallerFields ReadCallerFields() {
  CallerFields f;
  f.timeOn = TimeOn();
  f.timeLeft = TimeLeft();
  return f;
}

void CallerPage(const CallerFields& f) {
  const std::string& title = DoorState.DoorTitle.str();
  const std::string rate =
      DoorState.BaudRate == 0 ? std::string("(LOCAL)") : "(" + std::to_string(DoorState.BaudRate) + ")";
  WriteAt(2, 1, DoorState.UserName.str() + " ");
  WriteAt(CentredOn(40, title.size()), 1, title);
  WriteAt(66, 1, "Time On  : " + Field3(f.timeOn));
  WriteAt(2, 2, "Security Level: " + std::to_string(DoorState.SecurityLevel));
  WriteAt(33, 2, "[HOME] For Help");
  WriteAt(CentredOn(55, rate.size()), 2, rate);
  WriteAt(66, 2, "Time Left :" + Field3(f.timeLeft));
}

void KeyHelpPage() {
  WriteAt(2, 1, "[F6] Take 5 Minutes");
  WriteAt(30, 1, "[ALT]+[D] Drop To DOS");
  WriteAt(65, 1, "[F9] Quit Door");
  WriteAt(2, 2, "[F7] Give 5 Minutes");
  WriteAt(30, 2, "[F10] Chat Mode");
  WriteAt(65, 2, "[ESC] End Chat");  // only the sysop ends a chat, and nothing else says how
}

// The bar as the last draw left it. A draw only puts fixed texts at fixed places (WriteAt
// keeps each on its row), so drawing it again with the same fields over the same cells
// writes every cell with what it holds: such a refresh, made at every key the door waits
// for, is left out. Every call into the machine (the cursor shape, the clock) is made all
// the same. A name or title with a byte the console acts on (bell, backspace, line feed,
// carriage return) is drawn every time: it may beep, scroll or move the texts.
struct ShownBar {
  bool valid = false;
  bool helpPage = false;
  CallerFields fields;
  std::string userName, title;
  int16_t securityLevel = 0;
  int32_t baudRate = 0;
  uint16_t segment = 0;
  std::array<uint8_t, kBarRows * kBarColumns * 2> cells{};
};
ShownBar shown;

const StateReset forgetShown([] { shown.valid = false; });

const uint8_t* BarCells(uint16_t segment) {
  return pc::MemoryBase() + pc::Linear(segment, static_cast<uint16_t>((kBarTopScreenRow - 1) * kBarColumns * 2));
}

bool ActedOn(const std::string& text) { return text.find_first_of("\a\b\n\r") != std::string::npos; }

bool StillShown(const CallerFields& fields) {
  if (!shown.valid || shown.helpPage != StatusHelpPage) return false;
  if (!StatusHelpPage) {
    if (!(shown.fields == fields) || shown.securityLevel != DoorState.SecurityLevel ||
        shown.baudRate != DoorState.BaudRate || shown.userName != DoorState.UserName.str() ||
        shown.title != DoorState.DoorTitle.str())
      return false;
  }
  const uint16_t segment = pc::TextSegment();
  return shown.segment == segment && std::memcmp(BarCells(segment), shown.cells.data(), shown.cells.size()) == 0;
}

void RememberShown(const CallerFields& fields) {
  shown.helpPage = StatusHelpPage;
  shown.fields = fields;
  shown.userName = DoorState.UserName.str();
  shown.title = DoorState.DoorTitle.str();
  shown.securityLevel = DoorState.SecurityLevel;
  shown.baudRate = DoorState.BaudRate;
  shown.segment = pc::TextSegment();
  std::memcpy(shown.cells.data(), BarCells(shown.segment), shown.cells.size());
  shown.valid = StatusHelpPage || (!ActedOn(shown.userName) && !ActedOn(shown.title));
}

}  // namespace

int16_t TimeOn() {
  const DoorTime& logon = DoorState.LogonTime;
  const int32_t start = logon.Hour * 3600 + logon.Minute * 60 + logon.Second;
  const ClockTimeOfDay t = ClockTime();
  const int32_t now = t.Hour * 3600 + t.Minute * 60 + t.Second;
  // One midnight crossing at most.
  const int32_t seconds = now >= start ? now - start : now + kSecondsPerDay - start;
  return static_cast<int16_t>(seconds / 60);
}

int16_t TimeLeft() { return static_cast<int16_t>(DoorState.MinutesAllowed - TimeOn()); }

void DrawStatusBar(bool ClearFirst) {
  if (!StatusBarEnabled) return;
  HideCursor();
  const int column = ConsoleCursorColumn();
  const int row = ConsoleCursorRow();
  const uint8_t attribute = ConsoleAttribute;
  ConsoleWindow(1, 24, 80, 25);
  ConsoleAttribute = kStatusAttribute;
  const CallerFields fields = StatusHelpPage ? CallerFields{} : ReadCallerFields();
  if (ClearFirst || !StillShown(fields)) {
    if (ClearFirst) ConsoleClearWindow();
    if (StatusHelpPage) {
      KeyHelpPage();
    } else {
      CallerPage(fields);
    }
    RememberShown(fields);
  }
  ConsoleWindow(1, 1, 80, 23);
  ConsoleMoveCursor(column, row);
  ConsoleAttribute = attribute;
  ShowCursor();
}

void ForgetShownStatusBar() { shown.valid = false; }

void HideCursor() {
  ReadCursorShapeOnce();
  SetCursorShape(kHiddenCursorShape);
}

void ShowCursor() {
  ReadCursorShapeOnce();
  SetCursorShape(SavedCursorShape);
}
