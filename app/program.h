// One run of the program on a host: power the machine on, run the door (or the demo, or
// the check), and come back with the exit code.
#pragma once

#include "app/options.h"
#include "host/host.h"

int RunProgram(host::Host& host, const ProgramOptions& options);
