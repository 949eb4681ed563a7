// The lock that nodes sharing one board agree on: flock on "skrib.lck" beside the data
// file (beside its target, when the data file is a link), shared while reading, exclusive
// while changing the board. The data file itself is not locked because a change renames
// a new file over it.
//
// The lock is never waited for in the kernel: a process that holds it for good (a
// stopped door, a backup, a hung network file system) must not freeze the other nodes.
// A wait tries again and again, with the waiter's pause between tries, and gives up
// after kLockWaitMillis with kLockViolation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/dos_files.h"

inline constexpr char kBoardLockFile[] = "skrib.lck";
inline constexpr int64_t kLockWaitMillis = 10'000;

// A DOS path of a board file: `name` in `boardDir` (empty: the current directory).
std::string BoardFilePath(std::string_view boardDir, std::string_view name);

// How a wait for the lock spends the time between tries: `start` once when the first try
// finds the lock taken, `pause` between two tries, `nowMillis` the clock the bound is
// measured on (it may wrap at midnight). The door's waiter keeps the door's watchdog
// running and may end the program there; the default one sleeps a little longer each time.
struct BoardLockWaiter {
  void (*start)();
  void (*pause)();
  int64_t (*nowMillis)();
};
const BoardLockWaiter& SleepingLockWaiter();
const BoardLockWaiter& DoorLockWaiter();
// The waiter of every later wait in this process (the door installs its own).
void SetBoardLockWaiter(const BoardLockWaiter& waiter);

// Held from Acquire until Release or the end of its scope (a run-time error or a watchdog's
// end of the program unwinds it).
class BoardLock {
 public:
  BoardLock() = default;
  BoardLock(const BoardLock&) = delete;
  BoardLock& operator=(const BoardLock&) = delete;
  ~BoardLock() { Release(); }

  // `board` is where the data file lives (pc::dos::LocateFile). 0, kLockViolation when
  // another process held the lock for the whole wait, or another DOS error. The lock file
  // is created when missing.
  int Acquire(const pc::dos::FilePlace& board, bool exclusive);
  // The same for the board in `boardDir` (empty: the current directory).
  int Acquire(std::string_view boardDir, bool exclusive);
  void Release();
  bool Held() const { return handle_ != pc::dos::kNoHandle; }

 private:
  pc::dos::Handle handle_ = pc::dos::kNoHandle;
};
