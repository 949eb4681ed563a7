// WC: CALLINFO.BBS, with the rate as a speed code.
#include "door/dropfiles/drop_file.h"
#include "door/dropfiles/dropfiles.h"
#include "door/state/door_state.h"

namespace {

// The codes do not follow the order of the speeds: 0 means 2400 and 1 means 300. Text that
// converts to 0 therefore selects 2400, while a local call needs code 5, which stores rate 0.
void SetRateFromSpeedCode(int32_t code) {
  switch (code) {
    case 0: DoorState.BaudRate = 2400; break;
    case 1: DoorState.BaudRate = 300; break;
    case 2: DoorState.BaudRate = 1200; break;
    case 3: DoorState.BaudRate = 9600; break;
    case 4: DoorState.BaudRate = 19200; break;
    case 5: DoorState.BaudRate = 0; break;  // local
    default: break;                         // unknown code: the rate stays as it was
  }
}

}  // namespace

// Fields are found by position alone, so each read or skip must consume exactly its own lines; one
// count changed shifts every field after it. Read errors are not tested along the way but left for
// CloseDropFile.
void ReadCallInfo() {
  TextFile f;
  OpenDropFile(f, "callinfo.bbs", "CALLINFO.BBS");
  DoorState.UserName = TextReadLine(f);                           // 1: name
  DoorState.UserAlias = DoorState.UserName;
  SetRateFromSpeedCode(TextToNumber(TextReadLine(f)));            // 2: speed code
  DoorState.UserCity = TextReadLine(f);                           // 3: location
  DoorState.SecurityLevel = ReadNumber16(f);                      // 4: security level
  DoorState.MinutesAllowed = ReadNumber16(f);                     // 5: minutes left
  DoorState.AnsiGraphics = TextReadLine(f) == "COLOR";            // 6: COLOR or MONO
  TextSkipLines(f, 10);                                           // 7-16
  DoorState.UserPhone = TextReadLine(f);                          // 17: phone
  TextSkipLines(f, 11);                                           // 18-28
  // "COM2" gives port 2; a line shorter than four characters gives 0.
  DoorState.ComPort = PortFromFourthCharacter(TextReadLine(f));   // 29: "COM2"
  TextSkipLines(f, 3);                                            // 30-32
  // The flag is only ever set here: the exact text leaves it as it was, and anything else, even an
  // empty line, turns it on.
  if (TextReadLine(f) != "Normal Connection") DoorState.ErrorCorrected = true;  // 33
  TextSkipLine(f);                                                // 34
  DoorState.NodeNumber = ReadNumber16(f);                         // 35: node
  CloseDropFile(f, DropFileMessage("\xFE ERROR reading from file: ", "CALLINFO.BBS!"));
}
