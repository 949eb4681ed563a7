// skrib-sysop attach in the Windows build: the door offers no watchers' socket there yet.
#include <cstdio>

#include "app/tools/skrib-sysop/sysop_commands.h"

int AttachCommand(const std::vector<std::string>&) {
  std::fputs("skrib-sysop: attach is not available in the Windows build yet\n", stderr);
  return 2;
}
