// The real Linux host: the sysop's terminal (or none), the wall clock, the shell.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace host {

struct RealHostOptions {
  bool headless = false;  // no terminal: the screen stays in memory, no local keys
  // The sysop's terminal: where keys come from and the screen goes, and its terminfo
  // type (empty: $TERM).
  int inputFd = 0;
  int outputFd = 1;
  std::string terminalType;
};

// The terminal host unless headless was asked for or the terminal cannot be driven; then
// (with a line on standard error saying why) the headless one.
std::unique_ptr<Host> CreateRealHost(const RealHostOptions& options);
// Give the terminal back (the last screen stays visible) before the process ends.
void ShutdownRealHost(Host& host);

}  // namespace host
