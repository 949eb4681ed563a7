#include "door/state/caller_line.h"

#include <string>

#include "door/config/door_config.h"
#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "pc/caller_line.h"
#include "pc/dos.h"

int32_t InheritedSocket = -1;
bool SocketCallNamed = false;

namespace {

const StateReset reset([] {
  InheritedSocket = -1;
  SocketCallNamed = false;
});

bool LocalLogon() { return pc::dos::ParamCount() >= 2 && UpperCase(pc::dos::ParamStr(2)) == "/L"; }

// What the drop file says when the BBS's own console is the caller's: no port, or no rate.
bool LocalCallDescribed() {
  const bool port = DoorState.ComPort >= 1 && DoorState.ComPort <= 4;
  if (port && pc::ComLineGiven(DoorState.ComPort)) return false;  // the sysop named that port's line
  return !port || DoorState.BaudRate == 0;
}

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
  // A socket call without its socket (a BBS that hands over by connect-back writes -1):
  // COM1's own device is surely not where the caller is.
  if (config.empty() && SocketCallNamed && InheritedSocket < 0 && !pc::ComLineGiven(1))
    FatalStartUpError("\xFE ERROR: Handle -1 in DOOR32.SYS is no socket; use --caller!");
  // A local call on a terminal that is not the sysop's: that terminal is the caller's
  // (a pty-native BBS that writes COM0: for every call), never the sysop's keyboard.
  if (config.empty() && InheritedSocket < 0 && pc::TerminalUnclaimed() && LocalCallDescribed()) {
    config = "stdio";
    pc::Notice("skrib: the drop file describes a local call and no /L or --sysop-console was given: "
               "the caller is taken to be on this terminal, as with --caller stdio");
  }
  if (config.empty()) return;
  if (pc::CallerLineConfig().empty() && InheritedSocket < 0) {
    // TakeHandOverPortAndRate reads --caller; the terminal's caller gets the same port and rate.
    if (DoorState.ComPort < 1 || DoorState.ComPort > 4) DoorState.ComPort = kHandOverPort;
    if (DoorState.BaudRate == 0) DoorState.BaudRate = kHandOverRate;
  } else {
    TakeHandOverPortAndRate();
  }
  pc::WireCallerLine(DoorState.ComPort, config);
}
