// The real Windows host: the sysop's console, or headless without one.
#include <cstdio>

#include "host/real/headless_host.h"
#include "host/real/real_host.h"
#include "host/win/console_host.h"

namespace host {

std::unique_ptr<Host> CreateRealHost(const RealHostOptions& options) {
  if (!options.headless) {
    std::string error;
    if (auto console = ConsoleHost::Open(error)) return console;
    std::fprintf(stderr, "no local screen (%s); running without one\n", error.c_str());
  }
  return std::make_unique<HeadlessHost>();
}

void ShutdownRealHost(Host& host) {
  if (auto* console = dynamic_cast<ConsoleHost*>(&host)) console->Close();
}

}  // namespace host
