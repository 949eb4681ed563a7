// The lock that nodes sharing one board agree on: flock on "skrib.lck" beside the data
// file, shared while reading, exclusive while changing the board. The data file itself
// is not locked because a change renames a new file over it.
#pragma once

#include <string>
#include <string_view>

#include "pc/dos_files.h"

inline constexpr char kBoardLockFile[] = "skrib.lck";

// A DOS path of a board file: `name` in `boardDir` (empty: the current directory).
std::string BoardFilePath(std::string_view boardDir, std::string_view name);

// Held from Acquire until Release or the end of its scope (a run-time error unwinds it).
class BoardLock {
 public:
  BoardLock() = default;
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;
  ~BoardLock() { Release(); }

  // Blocks until granted; 0 or a DOS error. The lock file is created when missing.
  int Acquire(std::string_view boardDir, bool exclusive);
  void Release();
  bool Held() const { return handle_ != pc::dos::kNoHandle; }

 private:
  pc::dos::Handle handle_ = pc::dos::kNoHandle;
};
