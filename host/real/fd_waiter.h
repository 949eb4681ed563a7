// The one place the real host blocks: epoll on the sysop's input, the line backends'
// descriptors and a self-pipe that Wake() (and signal handlers) write to. The set is kept
// in the kernel between waits, so the 18 waits a second of an idle door stay cheap.
#pragma once

#include <cstdint>

namespace host {

class FdWaiter {
 public:
  FdWaiter();
  ~FdWaiter();
  FdWaiter(const FdWaiter&) = delete;
  FdWaiter& operator=(const FdWaiter&) = delete;

  void Watch(int fd, bool watch);
  // Ends the current or the next Wait; safe in a signal handler.
  void Wake() const;
  int WakeWriteFd() const { return wakeWrite_; }

  struct Result {
    bool input = false;   // inputFd is readable (or hung up)
    bool hangUp = false;  // inputFd hung up
    bool woken = false;   // Wake() or a watched descriptor
  };
  // Blocks up to `timeoutMicros` (int64 max: no limit); inputFd -1 when there is none.
  Result Wait(int64_t timeoutMicros, int inputFd);

  // Ends the wait of the newest waiter from a signal handler (the hang-up signal): a
  // signal that lands just before the wait begins would otherwise leave it blocked.
  static void WakeFromSignal();

 private:
  int epoll_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int input_ = -1;  // the input descriptor in the set
};

}  // namespace host
