// Start-up before the program's own code, and the exit handler run on every way out.
#pragma once

#include <cstdint>

#include "pc/dos.h"

void DoorStartUp();
void DoorExitHandler();

// Two steps of start-up that the set-up check repeats without the rest: UserFirstName
// from UserName, and the IRQ number of parameter 2 (0..15, else a fatal start-up error).
void DeriveUserFirstName();
void TakeIrqOverride();

extern pc::dos::ExitProcedure SavedExitHandler;
extern int16_t LogonHundredths;
