// Readers of the two message-base formats a tosser writes an echo into: an FTS-0001
// *.msg directory (N.msg, a 190-byte header, then the NUL-ended text) and a JAM base
// (BASE.jhr headers, BASE.jdx index, BASE.jdt texts). Every length read from a file is
// bounded, and nothing in a message is ever used as a path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ibbs/oneliner.h"

namespace ibbs {

inline constexpr size_t kMessageTextMax = 64 * 1024;  // longer texts are not posts; skipped
inline constexpr size_t kMessagesPerRun = 5000;        // the rest waits for the next run

struct AreaRead {
  std::vector<StoredMessage> messages;  // numbered above `after`, in number order
  uint32_t highest = 0;                 // the highest number the area holds
  uint32_t lastRead = 0;                // the highest number read (the new mark)
  std::string error;                    // why the area could not be read; empty when it was
};

// Messages numbered above `after` from a *.msg directory.
AreaRead ReadMsgDir(const std::string& dir, uint32_t after);
// Messages numbered above `after` from the JAM base whose files are BASE.jhr and so on;
// deleted ones are passed over. A base that does not exist yet is an empty area.
AreaRead ReadJamBase(const std::string& base, uint32_t after);

}  // namespace ibbs
