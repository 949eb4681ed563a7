// Start-up before the program's own code, and the exit handler run on every way out.
#pragma once

#include <cstdint>

#include "pc/dos.h"

void DoorStartUp();
void DoorExitHandler();

extern pc::dos::ExitProcedure SavedExitHandler;
extern int16_t LogonHundredths;
