/*
 * Takes and gives up a board's lock by trying without blocking and pausing between tries, so the
 * wait stays bounded. The pauses and the clock come from a process-wide waiter, either plain
 * sleeps on the monotonic clock or the door's watchdog on its time of day. Each wait runs on its
 * own copy of that waiter.
 */
#include "app/board_lock.h"

#include <time.h>

#include <algorithm>

#include "app/board_files.h"
#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "door/state/reset.h"

namespace {

constexpr int64_t kMillisPerDay = 86'400'000;

// --- The sysop's tool and the tests: sleeps of 1 ms, doubling up to 50 ms --------------

int64_t sleepMicros = 1000;

void SleepStart() { sleepMicros = 1000; }

void SleepPause() {
  const timespec pause{0, static_cast<long>(sleepMicros * 1000)};
  ::nanosleep(&pause, nullptr);
  // Successive pauses last 1, 2, 4, 8, 16, 32 and then 50 ms; the cap also keeps the nanosecond
  // field below one second.
  sleepMicros = std::min<int64_t>(sleepMicros * 2, 50'000);
}

int64_t MonotonicMillis() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// --- The door: DoorReadKey's watchdog between tries, on the door's own clock ------------

DoorWatch doorWatch;

void DoorStart() { DoorWatchStart(doorWatch); }
void DoorPause() { DoorWatchPass(doorWatch); }

int64_t ClockMillis() {
  const ClockTimeOfDay t = ClockTime();
  return (t.Hour * 3600 + t.Minute * 60 + t.Second) * 1000LL + t.Hundredths * 10LL;
}

const BoardLockWaiter kSleeping{SleepStart, SleepPause, MonotonicMillis};
const BoardLockWaiter kDoor{DoorStart, DoorPause, ClockMillis};
BoardLockWaiter waiter;

const StateReset reset([] { waiter = kSleeping; });

int64_t MillisSince(int64_t start, int64_t now) {
  const int64_t elapsed = now - start;
  // From 86,399,000 to 500 the difference is -86,398,500, and adding a day gives the true 1,500
  // ms.
  return elapsed < 0 ? elapsed + kMillisPerDay : elapsed;  // one midnight at most
}

}  // namespace

const BoardLockWaiter& SleepingLockWaiter() { return kSleeping; }
const BoardLockWaiter& DoorLockWaiter() { return kDoor; }
void SetBoardLockWaiter(const BoardLockWaiter& w) { waiter = w; }

std::string BoardFilePath(std::string_view boardDir, std::string_view name) {
  std::string path(boardDir);
  // After a bare drive such as "C:" a backslash would turn the drive's current directory into its
  // root.
  if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') path += '\\';
  path += name;
  return path;
}

int BoardLock::Acquire(const pc::dos::FilePlace& board, bool exclusive) {
  // A handle still held would be overwritten by the open below and never closed.
  Release();
  if (int err = pc::dos::OpenLockFile(board, kBoardLockFile, handle_)) return err;
  int err = pc::dos::TryLock(handle_, exclusive);
  if (err == pc::dos::kLockViolation) {
    // The handle is held here, so a watchdog that ends the program closes it on the way.
    const BoardLockWaiter wait = waiter;
    wait.start();
    const int64_t started = wait.nowMillis();
    // The bound is tested before a pause, and a try follows every pause, so the last try may come
    // slightly after the bound.
    while (err == pc::dos::kLockViolation && MillisSince(started, wait.nowMillis()) < kLockWaitMillis) {
      wait.pause();
      err = pc::dos::TryLock(handle_, exclusive);
    }
  }
  // Closing on every failure keeps Held() true only while the lock is really owned.
  if (err) {
    pc::dos::Close(handle_);
    handle_ = pc::dos::kNoHandle;
  }
  return err;
}

int BoardLock::Acquire(std::string_view boardDir, bool exclusive) {
  Release();
  pc::dos::FilePlace board;
  if (int err = pc::dos::LocateFile(BoardFilePath(boardDir, kBoardDataFile), board)) return err;
  return Acquire(board, exclusive);
}

void BoardLock::Release() {
  if (handle_ == pc::dos::kNoHandle) return;
  pc::dos::Unlock(handle_);
  pc::dos::Close(handle_);
  handle_ = pc::dos::kNoHandle;
}
