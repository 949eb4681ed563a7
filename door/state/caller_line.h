// The caller's connection when the BBS hands it over itself (a socket, a pty, a path)
// instead of leaving it on a serial port: --caller, or the socket named in DOOR32.SYS.
#pragma once

#include <cstdint>

// DOOR32.SYS comm type 2: the socket the BBS handed down; -1 for none.
extern int32_t InheritedSocket;
// DOOR32.SYS comm type 2: the BBS says the call is on a socket, usable handle or not.
extern bool SocketCallNamed;

// Start-up, once the drop file is read and before the port is opened: put the caller's
// line behind the port the drop file names. A drop file that names no port, or a rate of
// 0, is taken as a remote call on COM1 at 38400 bits per second. With no --caller, a
// terminal that nobody claimed for the sysop carries a local call's caller (stdio).
void TakeCallerLine();

// The port and rate TakeCallerLine gives a hand-over, without wiring or checking the line:
// for the set-up check, where the BBS's socket is not there.
void TakeHandOverPortAndRate();

inline constexpr int16_t kHandOverPort = 1;
inline constexpr int32_t kHandOverRate = 38400;
