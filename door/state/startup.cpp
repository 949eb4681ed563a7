#include "door/state/startup.h"

#include "door/config/door_config.h"
#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "door/platform/multitasker.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "door/sysop/status_bar.h"

pc::dos::ExitProcedure SavedExitHandler = nullptr;
int16_t LogonHundredths = 0;

namespace {
const StateReset reset([] {
  SavedExitHandler = nullptr;
  LogonHundredths = 0;
});
}

void DoorStartUp() {
  DoorState.MultitaskerPresent = DetectMultitasker();
  SavedExitHandler = pc::dos::GetExitProc();
  pc::dos::SetExitProc(&DoorExitHandler);
  if (ConsoleVideoMode() == 7) DoorState.VideoSegment = 0xB000;
  ReadDoorConfig();
  const std::string& name = DoorState.UserName.str();
  DoorState.UserFirstName = name.substr(0, name.find(' '));
  OpenPort(DoorState.ComPort);
  SetPortParameters(DoorState.LockedRate != 0 ? DoorState.LockedRate : DoorState.BaudRate, 8, 0, 1);
  const ClockTimeOfDay now = ClockTime();
  DoorState.LogonTime = {now.Hour, now.Minute, now.Second};
  LogonHundredths = now.Hundredths;
  ConsoleSnowCheck = false;
  ConsoleAttribute = 7;
  ConsoleClearWindow();
  ConsoleWindow(1, 1, 80, 23);
  DrawStatusBar(true);
}

void DoorExitHandler() {
  pc::dos::SetExitProc(SavedExitHandler);
  DoorSetColour(7, 0);
  ClosePort();
  ConsoleAttribute = 7;
  ConsoleWindow(1, 24, 80, 25);
  ConsoleClearWindow();
  pc::dos::SetExitProc(nullptr);
}
