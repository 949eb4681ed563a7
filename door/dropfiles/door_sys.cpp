// GAP: DOOR.SYS, one value a line.
#include "door/dropfiles/drop_file.h"
#include "door/dropfiles/dropfiles.h"
#include "door/state/door_state.h"

void ReadDoorSys() {
  TextFile f;
  OpenDropFile(f, "door.sys", "DOOR.SYS");
  DoorState.ComPort = PortFromFourthCharacter(TextReadLine(f));  // 1: "COM2:"
  if (DoorState.ComPort != 0) {                                   // 2: connect rate
    DoorState.BaudRate = TextReadNumber(f);
  } else {
    DoorState.BaudRate = 0;  // COM0: a local call, whatever the line says
    TextSkipLine(f);
  }
  TextSkipLine(f);                                       // 3
  DoorState.NodeNumber = ReadNumber16(f);                // 4: node
  TextSkipLines(f, 5);                                   // 5-9
  DoorState.UserName = TextReadLine(f);                  // 10: full name
  DoorState.UserCity = TextReadLine(f);                  // 11: location
  DoorState.UserPhone = TextReadLine(f);                 // 12: phone
  TextSkipLines(f, 2);                                   // 13-14
  DoorState.SecurityLevel = ReadNumber16(f);             // 15: security level
  TextSkipLines(f, 3);                                   // 16-18
  DoorState.MinutesAllowed = ReadNumber16(f);            // 19: minutes left
  DoorState.AnsiGraphics = TextReadLine(f) == "GR";      // 20: graphics mode
  TextSkipLines(f, 15);                                  // 21-35
  DoorState.UserAlias = TextReadLine(f);                 // 36: alias
  TextSkipLine(f);                                       // 37
  if (TextReadLine(f) == "Y") DoorState.ErrorCorrected = true;  // 38: error-correcting
  CloseDropFile(f, DropFileMessage("\xFE ERROR: Could not read from file: ", "DOOR.SYS"));
}
