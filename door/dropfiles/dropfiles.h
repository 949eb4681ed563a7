// One reader per drop-file format; each fills the caller's fields of DoorState from the
// file in DropFilePath, and ends the program on any failure.
#pragma once

#include <string>
#include <string_view>

void ReadDoorSys();    // GAP: DOOR.SYS
void ReadDorInfo();    // RBBS: DORINFO1.DEF
void ReadCallInfo();   // WC: CALLINFO.BBS
void ReadSfDoors();    // SF: SFDOORS.DAT
void ReadPcBoard();    // PCB: PCBOARD.SYS and USERS
void ReadChainTxt();   // WWIV: CHAIN.TXT
void ReadTriBbs();     // TRIBBS: TRIBBS.SYS
void ReadDoor32Sys();  // DOOR32: DOOR32.SYS

// A copy of the text without blanks (byte 32 only) at either end: the PCBOARD.SYS and
// USERS fields.
std::string TrimSpaces(std::string_view text);
