// The machine's side of a caller handed over by the BBS: the line named by --caller, and
// the wiring of that line behind the COM port the door opens for the call.
#pragma once

#include <string>

namespace pc {

// The --caller line; empty when none was given.
std::string CallerLineConfig();
// True when fd is an open, connected stream socket (what a BBS hands down for a call).
bool IsConnectedSocket(int fd);
// From now on COMn is the caller's line, whatever it was wired to before.
void WireCallerLine(int port, const std::string& config);
// Whether the line behind COMn was named on the command line (--comN), not the default.
bool ComLineGiven(int port);
// The terminal the door was started on is nobody's that the sysop named: a local call's
// caller is on it.
bool TerminalUnclaimed();
// The hang-up signal came: the caller's line, or the sysop's terminal, is gone.
bool HangUpSignalled();
// A line for the sysop on standard error (where that is not the caller's) and in the log.
void Notice(const std::string& line);

}  // namespace pc
