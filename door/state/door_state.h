// The door library's one record of the call.
#pragma once

#include <cstdint>

#include "door/state/bounded_text.h"

using DoorText = BoundedText<255>;

struct DoorTime {
  int16_t Hour = 0, Minute = 0, Second = 0;
};

struct DoorStateRecord {
  DoorText UserName;
  DoorText UserFirstName;
  DoorText DoorTitle;
  DoorText UserCity;
  DoorText UserPhone;
  bool AnsiGraphics = true;
  int16_t SecurityLevel = 0;
  int32_t BaudRate = 0;        // 0: a local call
  int16_t MinutesAllowed = 60;
  DoorText ConfigLine3;
  DoorText ConfigLine4;
  int32_t LockedRate = 0;      // 0: use BaudRate
  DoorText DropFilePath;       // ends in a backslash
  DoorText UserAlias;
  bool ErrorCorrected = false;
  int16_t NodeNumber = 1;
  int16_t IrqOverride = 0;     // 0: the port's standard line
  uint16_t VideoSegment = 0xB800;
  int16_t ComPort = 0;         // 1 to 4; 0 local
  DoorTime LogonTime;
  int16_t MultitaskerPresent = 0;
};

extern DoorStateRecord DoorState;
