/*
 * Passes the door's questions about the caller's line straight to the host layer, supplying the
 * machine's Host() where a message has to be reported.
 */
#include "pc/caller_line.h"

#include "host/lines/caller_line.h"
#include "host/lines/com_lines.h"
#include "host/real/diagnostics.h"
#include "pc/machine.h"

namespace pc {

std::string CallerLineConfig() { return host::CallerLineConfig(); }

bool IsConnectedSocket(int fd) { return host::IsConnectedStreamSocket(fd); }

void WireCallerLine(int port, const std::string& config) {
  std::string error;
  if (!host::ConfigureComLine(port, config, error)) Host().Diagnostic("skrib: caller line " + config + ": " + error);
  // Runs even when ConfigureComLine failed: a bad line is reported, and the door goes on.
  host::KeepDescriptorFromChildren(config);
}

bool ComLineGiven(int port) { return host::ComLineGiven(port); }

bool TerminalUnclaimed() { return host::TerminalUnclaimed(); }

bool HangUpSignalled() { return host::HangupSignalled(); }

void Notice(const std::string& line) { host::Notice(Host(), line); }

}  // namespace pc
