// TRIBBS: TRIBBS.SYS, with Y/N flags.
#include "door/dropfiles/drop_file.h"
#include "door/dropfiles/dropfiles.h"
#include "door/state/door_state.h"

// Fills DoorState from TRIBBS.SYS by position, one line per field, so the reads and skips must
// stay in file order. Port comes before rate here, and the alias has its own line near the end.
void ReadTriBbs() {
  TextFile f;
  RequireDropFile("tribbs.sys", "TRIBBS.SYS");
  // Opened directly so that the line-end mode can be given: kCrOrLf is passed for this file. A
  // nonzero result means the open failed and goes to DropFileOpenFailed.
  if (TextOpen(f, DropFileName("TRIBBS.SYS"), LineEnds::kCrOrLf) != 0) DropFileOpenFailed("TRIBBS.SYS");
  TextSkipLine(f);                                                // 1
  DoorState.UserName = TextReadLine(f);                           // 2: name
  TextSkipLine(f);                                                // 3
  DoorState.SecurityLevel = ReadNumber16(f);                      // 4: security level
  TextSkipLine(f);                                                // 5
  DoorState.AnsiGraphics = TextReadLine(f) == "Y";                // 6: ANSI
  DoorState.MinutesAllowed = ReadNumber16(f);                     // 7: minutes left
  TextSkipLines(f, 3);                                            // 8-10
  DoorState.NodeNumber = ReadNumber16(f);                         // 11: node
  DoorState.ComPort = ReadNumber16(f);                            // 12: port number
  DoorState.BaudRate = TextReadNumber(f);                         // 13: rate, 0 local
  TextSkipLines(f, 2);                                            // 14-15
  // A Y sets the flag; anything else keeps the value it had before the file was read.
  if (TextReadLine(f) == "Y") DoorState.ErrorCorrected = true;    // 16: error-correcting
  TextSkipLines(f, 2);                                            // 17-18
  DoorState.UserAlias = TextReadLine(f);                          // 19: alias
  CloseDropFile(f, DropFileMessage("\xFE ERROR reading from file: ", "TRIBBS.SYS!"));
}
