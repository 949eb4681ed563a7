// The sample board in a scratch directory, with a DOOR.SYS for Ann Example on COM1.
#pragma once

#include <string>

#include "sim_machine.h"

namespace linetest {

struct BoardDir {
  explicit BoardDir(const std::string& rate = "38400");
  skribtest::ScratchDir dir;
  std::string entriesBefore;
};

}  // namespace linetest
