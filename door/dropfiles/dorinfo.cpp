// RBBS: DORINFO1.DEF, whatever the node.
#include "door/dropfiles/drop_file.h"
#include "door/dropfiles/dropfiles.h"
#include "door/state/door_state.h"

// Fills DoorState from a text file by line position, so the order of the reads and skips is the
// format itself. The name comes in two lines and is joined, and it serves as the alias too. Failed
// reads surface only at the closing call, which ends the program.
void ReadDorInfo() {
  TextFile f;
  OpenDropFile(f, "dorinfo1.def", "DORINFO1.DEF");
  TextSkipLines(f, 3);                                            // 1-3
  DoorState.ComPort = PortFromFourthCharacter(TextReadLine(f));   // 4: "COM1"
  DoorState.BaudRate = TextReadNumber(f);                         // 5: "2400 BAUD,N,8,1"
  TextSkipLine(f);                                                // 6
  const std::string firstName = TextReadLine(f);                  // 7: first name
  const std::string lastName = TextReadLine(f);                   // 8: last name
  // The blank is added even when the last name is empty, leaving it at the end of the name.
  DoorState.UserName = firstName + " " + lastName;
  DoorState.UserAlias = DoorState.UserName;
  DoorState.UserCity = TextReadLine(f);                           // 9: location
  DoorState.AnsiGraphics = TextReadLine(f) == "1";                // 10: graphics mode
  DoorState.SecurityLevel = ReadNumber16(f);                      // 11: security level
  DoorState.MinutesAllowed = ReadNumber16(f);                     // 12: minutes left
  CloseDropFile(f, DropFileMessage("\xFE ERROR reading from file: ", "DORINFO1.DEF"));
}
