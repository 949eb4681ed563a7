/*
 * Answers a request for any of seven drop-file formats with a start-up error naming the file,
 * without opening or reading anything. It also holds a helper that trims text.
 */
#include "door/config/door_config.h"
#include "door/dropfiles/dropfiles.h"

void ReadDoorSys() { FatalStartUpError("\xFE ERROR: DOOR.SYS reader not available"); }
void ReadDorInfo() { FatalStartUpError("\xFE ERROR: DORINFO1.DEF reader not available"); }
void ReadCallInfo() { FatalStartUpError("\xFE ERROR: CALLINFO.BBS reader not available"); }
void ReadSfDoors() { FatalStartUpError("\xFE ERROR: SFDOORS.DAT reader not available"); }
void ReadPcBoard() { FatalStartUpError("\xFE ERROR: PCBOARD.SYS reader not available"); }
void ReadChainTxt() { FatalStartUpError("\xFE ERROR: CHAIN.TXT reader not available"); }
void ReadTriBbs() { FatalStartUpError("\xFE ERROR: TRIBBS.SYS reader not available"); }

// Strips only the space character, so tabs and line ends stay; text of nothing but spaces gives an
// empty string, as b stops at e.
std::string TrimSpaces(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return std::string(text.substr(b, e - b));
}
