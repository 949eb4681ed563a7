#include "pc/caller_line.h"

#include "host/lines/caller_line.h"
#include "host/lines/com_lines.h"
#include "pc/machine.h"

namespace pc {

std::string CallerLineConfig() { return host::CallerLineConfig(); }

bool IsConnectedSocket(int fd) { return host::IsConnectedStreamSocket(fd); }

void WireCallerLine(int port, const std::string& config) {
  std::string error;
  if (!host::ConfigureComLine(port, config, error)) Host().Diagnostic("skrib: caller line " + config + ": " + error);
  host::KeepDescriptorFromChildren(config);
}

}  // namespace pc
