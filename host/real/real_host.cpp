#include "host/real/real_host.h"

#include <unistd.h>

#include "host/real/headless_host.h"
#include "host/real/terminal_host.h"

namespace host {

std::unique_ptr<Host> CreateRealHost(const RealHostOptions& options) {
  if (!options.headless) {
    std::string error;
    if (auto terminal = TerminalHost::Open(options.inputFd, options.outputFd, options.terminalType, error))
      return terminal;
    const std::string line = "no local screen (" + error + "); running without one\n";
    (void)!::write(2, line.data(), line.size());
  }
  return std::make_unique<HeadlessHost>();
}

void ShutdownRealHost(Host& host) {
  if (auto* terminal = dynamic_cast<TerminalHost*>(&host)) terminal->Close();
}

}  // namespace host
