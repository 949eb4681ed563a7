// DOOR32: DOOR32.SYS, written by BBS packages that hand the connection over themselves.
#include "door/dropfiles/drop_file.h"
#include "door/dropfiles/dropfiles.h"
#include "door/state/caller_line.h"
#include "door/state/door_state.h"

namespace {

// Comm type 0 is a local call, like every type but these two.
constexpr int32_t kCommSerial = 1;
constexpr int32_t kCommTelnet = 2;
// One package writes the time left in seconds: no call lasts beyond a day.
constexpr int32_t kMostMinutes = 1440;

}  // namespace

void ReadDoor32Sys() {
  TextFile f;
  OpenDropFile(f, "door32.sys", "DOOR32.SYS");
  const int32_t commType = TextReadNumber(f);             // 1: 0 local, 1 serial, 2 telnet
  const bool remote = commType == kCommSerial || commType == kCommTelnet;
  InheritedSocket = -1;
  SocketCallNamed = commType == kCommTelnet;
  if (remote) {
    const int32_t handle = TextReadNumber(f);             // 2: serial or socket handle
    // A serial handle means nothing outside the BBS's own process: COM1's line carries it.
    if (commType == kCommTelnet && handle >= 0) InheritedSocket = handle;
    DoorState.ComPort = 1;
    DoorState.BaudRate = TextReadNumber(f);               // 3: rate
  } else {
    TextSkipLines(f, 2);  // a local call, whatever lines 2 and 3 say
    DoorState.ComPort = 0;
    DoorState.BaudRate = 0;
  }
  TextSkipLines(f, 2);                                    // 4-5: BBS name, caller's record
  DoorState.UserName = TextReadLine(f);                   // 6: real name
  DoorState.UserAlias = TextReadLine(f);                  // 7: alias
  DoorState.SecurityLevel = ReadNumber16(f);              // 8: security level
  const int32_t minutes = TextReadNumber(f);              // 9: minutes left
  DoorState.MinutesAllowed = Field16(minutes > kMostMinutes ? kMostMinutes : minutes);
  DoorState.AnsiGraphics = TextReadNumber(f) >= 1;        // 10: 0 ASCII, 1 ANSI and above
  DoorState.NodeNumber = ReadNumber16(f);                 // 11: node
  CloseDropFile(f, DropFileMessage("\xFE ERROR reading from file: ", "DOOR32.SYS!"));
}
