// The real Linux host: the sysop's terminal (or none), the wall clock, the shell.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace host {

struct RealHostOptions {
  bool headless = false;  // no terminal: the screen stays in memory, no local keys
};

std::unique_ptr<Host> CreateRealHost(const RealHostOptions& options);
// Give the terminal back (the last screen stays visible) before the process ends.
void ShutdownRealHost(Host& host);

}  // namespace host
