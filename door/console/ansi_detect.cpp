#include "door/console/ansi_detect.h"

#include "door/state/door_state.h"

bool DetectAnsi() { return DoorState.BaudRate == 0; }
int16_t ReadByteTimed(uint16_t) { return -1; }
