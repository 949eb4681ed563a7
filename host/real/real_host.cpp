/*
 * Chooses the host once and returns it as a plain Host, so shutdown has to find the concrete type
 * again.
 */
#include "host/real/real_host.h"

#include <unistd.h>

#include "host/real/diagnostics.h"
#include "host/real/headless_host.h"
#include "host/real/terminal_host.h"

namespace host {

std::unique_ptr<Host> CreateRealHost(const RealHostOptions& options) {
  if (!options.headless) {
    std::string error;
    if (auto terminal = TerminalHost::Open(options.inputFd, options.outputFd, options.terminalType, error))
      return terminal;
    WriteDiagnosticToStderr("skrib: no local screen (" + error + "); running without one");
  }
  return std::make_unique<HeadlessHost>();
}

void ShutdownRealHost(Host& host) {
  // The cast gives null for a headless host, which holds no terminal to give back.
  if (auto* terminal = dynamic_cast<TerminalHost*>(&host)) terminal->Close();
}

}  // namespace host
