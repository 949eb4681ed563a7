#include "door/sysop/sysop_keys.h"

#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "door/state/exit_reason.h"
#include "door/sysop/chat.h"
#include "door/sysop/status_bar.h"
#include "pc/dos.h"

uint8_t ShellScreenSave[4000];

namespace {

// Scan codes of the extended keys the sysop acts with.
constexpr uint8_t kAltD = 0x20;
constexpr uint8_t kF6 = 0x40;
constexpr uint8_t kF7 = 0x41;
constexpr uint8_t kF9 = 0x43;
constexpr uint8_t kF10 = 0x44;
constexpr uint8_t kHome = 0x47;

constexpr int kColumns = 80;
constexpr int kRepaintRows = 23;
constexpr int kLastRowCells = 78;  // a cell in column 80 of row 23 would scroll both screens

}  // namespace

uint8_t ReadLocalKey() {
  const uint8_t c = ConsoleReadKey();
  if (c != 0) return c;
  switch (ConsoleReadKey()) {  // an extended key: its scan code follows
    case kAltD:  // drop to DOS
      DosShell();
      break;
    case kF6:  // take five minutes
      DoorState.MinutesAllowed = static_cast<int16_t>(DoorState.MinutesAllowed - 5);
      DrawStatusBar(false);
      break;
    case kF7:  // give five minutes
      DoorState.MinutesAllowed = static_cast<int16_t>(DoorState.MinutesAllowed + 5);
      DrawStatusBar(false);
      break;
    case kF9:  // quit the door at once
      NoteExitReason("sysop quit (F9)");
      pc::dos::Halt(0);
    case kF10:  // chat, unless one is running
      if (!InChat) SysopChat();
      break;
    case kHome:  // the other page of the status bar
      StatusHelpPage = !StatusHelpPage;
      DrawStatusBar(true);
      break;
    default:  // every other extended key is swallowed
      break;
  }
  return 0;
}

void RepaintCells(const uint8_t* saved, bool colours) {
  uint8_t last = 0;
  for (int row = 1; row <= kRepaintRows; ++row) {
    const int cells = row == kRepaintRows ? kLastRowCells : kColumns;
    const uint8_t* cell = saved + (row - 1) * kColumns * 2;
    for (int column = 1; column <= cells; ++column, cell += 2) {
      if (colours && cell[1] != last) {
        last = cell[1];
        DoorWrite(AnsiColourCode(last));
      }
      DoorWrite(std::string_view(reinterpret_cast<const char*>(cell), 1));
    }
  }
}

void RepaintFromSave(const uint8_t* saved) { RepaintCells(saved, DoorState.AnsiGraphics); }
