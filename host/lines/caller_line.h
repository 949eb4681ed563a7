// The caller's own line (--caller): any line backend, put behind whichever COM port the
// drop file names once the door has read it. And the hang-up signal, which ends the
// carrier of every line.
#pragma once

#include <memory>
#include <string>

#include "host/lines/line.h"

namespace host {

struct LineConfig;

// Record the --caller line; false with a one-line reason when the text names no backend.
bool ConfigureCallerLine(const std::string& config, std::string& error);
std::string CallerLineConfig();  // empty when none was given
void ResetCallerLine();

// True when the caller's line is the terminal the program was started on (stdio, a
// descriptor 0 to 2, or a tty device that is standard input's or output's): the local
// screen and keyboard must then stay off it.
bool CallerLineSharesTerminal();
// The same test for any line text: stdio, fd:0 to fd:2, a descriptor or tty: device that
// is the file on standard input, output or error.
bool LineSharesTerminal(const std::string& config);
// Whether a line is the very file on standard error (what the door writes there would
// reach whoever is on that line).
bool LineReachesStderr(const std::string& config);
bool StderrIsStandardInOrOut();

// A terminal on standard input or output that nobody has said is the sysop's (no /L, no
// --sysop-console): never the local screen and keyboard; a drop file that describes a
// local call then has its caller on it, as --caller stdio.
void SetTerminalUnclaimed(bool unclaimed);
bool TerminalUnclaimed();

bool IsConnectedStreamSocket(int fd);
// A descriptor handed down by the BBS for the caller (fd:N) is not passed on to the
// programs the door starts (the sysop's shell).
void KeepDescriptorFromChildren(const std::string& config);

// SIGHUP: the BBS or the kernel says the caller is gone. From then on no line has carrier.
void CatchHangupSignal();
bool HangupSignalled();
void ResetHangupSignal();

// Every backend as the COM ports use it: the caller's character set (",charset="), and
// the carrier dropped by a hang-up signal.
std::unique_ptr<Line> FilterLine(std::unique_ptr<Line> inner, const LineConfig& config);

}  // namespace host
