#include "pc/caller_line.h"

#include "host/lines/caller_line.h"
#include "host/lines/com_lines.h"
#include "pc/machine.h"

namespace pc {

std::string CallerLineSpec() { return host::CallerLineSpec(); }

bool IsConnectedSocket(int fd) { return host::IsConnectedStreamSocket(fd); }

void WireCallerLine(int port, const std::string& spec) {
  std::string error;
  if (!host::ConfigureComLine(port, spec, error)) Host().Diagnostic("skrib: caller line " + spec + ": " + error);
  host::KeepDescriptorFromChildren(spec);
}

}  // namespace pc
