// SF: SFDOORS.DAT, with the port as a number and TRUE/FALSE flags.
#include "door/dropfiles/drop_file.h"
#include "door/dropfiles/dropfiles.h"
#include "door/state/door_state.h"

// Fills DoorState from SFDOORS.DAT purely by position: each read or skip moves down the file, so
// changing one skip count shifts every later field.
void ReadSfDoors() {
  TextFile f;
  OpenDropFile(f, "sfdoors.dat", "SFDOORS.DAT");
  TextSkipLine(f);                                                // 1
  DoorState.UserName = TextReadLine(f);                           // 2: name
  // No separate alias is read from this format, so the name serves as both.
  DoorState.UserAlias = DoorState.UserName;
  TextSkipLines(f, 2);                                            // 3-4
  // Read with TextReadNumber and not ReadNumber16, since a rate such as 115200 does not fit in 16
  // bits.
  DoorState.BaudRate = TextReadNumber(f);                         // 5: rate, 0 local
  DoorState.ComPort = ReadNumber16(f);                            // 6: port number
  DoorState.MinutesAllowed = ReadNumber16(f);                     // 7: minutes left
  TextSkipLines(f, 2);                                            // 8-9
  DoorState.AnsiGraphics = TextReadLine(f) == "TRUE";             // 10: ANSI
  DoorState.SecurityLevel = ReadNumber16(f);                      // 11: security level
  TextSkipLines(f, 9);                                            // 12-20
  // Only ever switches the flag on; any other text leaves the earlier value, unlike AnsiGraphics,
  // which is overwritten either way.
  if (TextReadLine(f) == "TRUE") DoorState.ErrorCorrected = true; // 21: error-correcting
  TextSkipLines(f, 2);                                            // 22-23
  DoorState.NodeNumber = ReadNumber16(f);                         // 24: node
  CloseDropFile(f, DropFileMessage("\xFE ERROR reading from file: ", "SFDOORS.DAT!"));
}
