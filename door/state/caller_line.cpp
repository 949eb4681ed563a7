#include "door/state/caller_line.h"

#include <string>

#include "door/config/door_config.h"
#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "pc/caller_line.h"
#include "pc/dos.h"

int32_t InheritedSocket = -1;

namespace {

const StateReset reset([] { InheritedSocket = -1; });

bool LocalLogon() { return pc::dos::ParamCount() >= 2 && UpperCase(pc::dos::ParamStr(2)) == "/L"; }

}  // namespace

void TakeHandOverPortAndRate() {
  if (LocalLogon()) return;
  if (pc::CallerLineConfig().empty() && InheritedSocket < 0) return;  // the drop file's own port
  if (DoorState.ComPort < 1 || DoorState.ComPort > 4) DoorState.ComPort = kHandOverPort;
  if (DoorState.BaudRate == 0) DoorState.BaudRate = kHandOverRate;
}

void TakeCallerLine() {
  if (LocalLogon()) return;  // the sysop at the keyboard: nobody on a line
  std::string config = pc::CallerLineConfig();
  if (config.empty() && InheritedSocket >= 0) {
    if (!pc::IsConnectedSocket(InheritedSocket))
      FatalStartUpError("\xFE ERROR: Handle " + std::to_string(InheritedSocket) +
                        " in DOOR32.SYS is not a connected socket!");
    config = "fd:" + std::to_string(InheritedSocket) + ",telnet";  // the raw telnet socket
  }
  if (config.empty()) return;
  TakeHandOverPortAndRate();
  pc::WireCallerLine(DoorState.ComPort, config);
}
