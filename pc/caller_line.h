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

}  // namespace pc
