#include "door/sysop/status_bar.h"

#include <cstdio>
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

void CallerPage() {
  const std::string& title = DoorState.DoorTitle.str();
  const std::string rate =
      DoorState.BaudRate == 0 ? std::string("(LOCAL)") : "(" + std::to_string(DoorState.BaudRate) + ")";
  WriteAt(2, 1, DoorState.UserName.str() + " ");
  WriteAt(CentredOn(40, title.size()), 1, title);
  WriteAt(66, 1, "Time On  : " + Field3(TimeOn()));
  WriteAt(2, 2, "Security Level: " + std::to_string(DoorState.SecurityLevel));
  WriteAt(33, 2, "[HOME] For Help");
  WriteAt(CentredOn(55, rate.size()), 2, rate);
  WriteAt(66, 2, "Time Left :" + Field3(TimeLeft()));
}

void KeyHelpPage() {
  WriteAt(2, 1, "[F6] Take 5 Minutes");
  WriteAt(30, 1, "[ALT]+[D] Drop To DOS");
  WriteAt(65, 1, "[F9] Quit Door");
  WriteAt(2, 2, "[F7] Give 5 Minutes");
  WriteAt(30, 2, "[F10] Chat Mode");
  WriteAt(65, 2, "[ESC] End Chat");  // only the sysop ends a chat, and nothing else says how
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
  if (ClearFirst) ConsoleClearWindow();
  if (StatusHelpPage) {
    KeyHelpPage();
  } else {
    CallerPage();
  }
  ConsoleWindow(1, 1, 80, 23);
  ConsoleMoveCursor(column, row);
  ConsoleAttribute = attribute;
  ShowCursor();
}

void HideCursor() {
  ReadCursorShapeOnce();
  SetCursorShape(kHiddenCursorShape);
}

void ShowCursor() {
  ReadCursorShapeOnce();
  SetCursorShape(SavedCursorShape);
}
