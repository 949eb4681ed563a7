#include "door/state/startup.h"

#include <string>

#include "door/config/door_config.h"
#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "door/platform/multitasker.h"
#include "door/serial/uart_driver.h"
#include "door/state/caller_line.h"
#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "door/sysop/status_bar.h"

pc::dos::ExitProcedure SavedExitHandler;
int16_t LogonHundredths;

namespace {

const StateReset reset([] {
  SavedExitHandler = nullptr;
  LogonHundredths = 0;
});

constexpr int16_t kDataBits = 8;
constexpr int16_t kNoParity = 0;
constexpr int16_t kStopBits = 1;

// A sign and decimal digits with nothing else; anything else is no number (0). A number
// too long for 32 bits stays out of range instead of wrapping into it.
int64_t DecimalParameter(const std::string& text) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    if (value < 100000) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

void DeriveUserFirstName() {
  const std::string& name = DoorState.UserName.str();
  DoorState.UserFirstName = name.substr(0, name.find(' '));
}

void TakeIrqOverride() {
  if (pc::dos::ParamCount() < 2) return;
  const int64_t irq = DecimalParameter(pc::dos::ParamStr(2));
  if (irq < 0 || irq > 15) FatalStartUpError("\xFE ERROR: Invalid Nonstandard IRQ!");
  DoorState.IrqOverride = static_cast<int16_t>(irq);
}

void DoorStartUp() {
  DoorState.MultitaskerPresent = DetectMultitasker();                  // 1
  SavedExitHandler = pc::dos::GetExitProc();                           // 2
  pc::dos::SetExitProc(&DoorExitHandler);
  if (ConsoleVideoMode() == 7) DoorState.VideoSegment = 0xB000;        // 3: monochrome
  ReadDoorConfig();                                                    // 4
  DeriveUserFirstName();                                               // 5
  TakeIrqOverride();                                                   // 6
  TakeCallerLine();  // a connection the BBS handed over: behind the drop file's port, or COM1
  OpenPort(DoorState.ComPort);                                         // 7
  SetPortParameters(DoorState.LockedRate != 0 ? DoorState.LockedRate : DoorState.BaudRate,  // 8
                    kDataBits, kNoParity, kStopBits);
  const ClockTimeOfDay now = ClockTime();                              // 9
  DoorState.LogonTime = {now.Hour, now.Minute, now.Second};
  LogonHundredths = now.Hundredths;
  ConsoleSnowCheck = false;                                            // 10
  ConsoleAttribute = 7;                                                // 11
  ConsoleClearWindow();                                                // 12: still the whole screen
  ConsoleWindow(1, 1, 80, 23);                                         // 13: rows 24-25 are the status bar's
  DrawStatusBar(true);                                                 // 14
}

void DoorExitHandler() {
  pc::dos::SetExitProc(SavedExitHandler);  // 1
  DoorSetColour(7, 0);                     // 2
  ClosePort();                             // 3: DTR stays up, the modem keeps the call
  ConsoleAttribute = 7;                    // 4
  ConsoleWindow(1, 24, 80, 25);            // 5: wipe the status bar
  ConsoleClearWindow();
  pc::dos::SetExitProc(nullptr);           // 6
}
