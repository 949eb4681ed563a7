// Which line each COM port of the model is wired to, from the --com1 .. --com4 options.
#pragma once

#include <string>

namespace host {

// Record the backend for COM1-COM4 ("tty:/dev/ttyS0", "tcp:HOST:PORT", "listen:PORT",
// "fd:N", "stdio", with ",telnet" and other suffixes). False with a one-line reason when
// the text names no backend.
bool ConfigureComLine(int port, const std::string& config, std::string& error);
// The backend config in force for a port (the default when none was given).
std::string ComLineConfig(int port);
// Whether a port's line was given (an option, or the caller's line wired behind it).
bool ComLineGiven(int port);
// True when a port's line is the terminal or pipe the program was started on (stdio,
// fd:0 to fd:2, or that same file by another name): the local screen and keys stay off it.
bool AnyComLineOnStdio();
// True when a port's line is the file on standard error.
bool AnyComLineReachesStderr();
// The IRQ line a port's card is set to drive (its ",irq=N" flag), 0 for the standard one.
int ComLineIrq(int port);
// Forget every --com option: all ports back to their defaults.
void ResetComLineConfigs();

}  // namespace host
