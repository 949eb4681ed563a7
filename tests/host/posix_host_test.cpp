// The POSIX host's pieces: the wait on a line's descriptor, and the sysop's shell run and
// waited for.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>

#include "host/real/fd_waiter.h"
#include "host/real/real_host.h"
#include "host/real/run_and_wait.h"
#include "sim_machine.h"

namespace {

constexpr int64_t kForever = std::numeric_limits<int64_t>::max();

std::unique_ptr<host::Host> Headless() {
  host::RealHostOptions options;
  options.headless = true;
  return host::CreateRealHost(options);
}

TEST(HeadlessHost, WaitEndsOnAWatchedDescriptor) {
  auto h = Headless();
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  h->WatchFd(p[0], true);
  ASSERT_EQ(::write(p[1], "x", 1), 1);
  h->WaitUntil(kForever);  // returns: the line has a byte
  h->WatchFd(p[0], false);
  ::close(p[0]);
  ::close(p[1]);
}

TEST(FdWaiter, ADescriptorClosedWhileWatchedNoLongerEndsWaits) {
  host::FdWaiter w;
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[1]);
  w.Watch(p[0], true);
  EXPECT_TRUE(w.Wait(kForever, -1).woken);  // end of file: readable
  ::close(p[0]);
  EXPECT_FALSE(w.Wait(0, -1).woken);  // closed: dropped, not a wake-up
  EXPECT_FALSE(w.Wait(0, -1).woken);
}

TEST(RunAndWait, StartsWaitsAndReportsOnlyFailureToStart) {
  skribtest::ScratchDir dir;
  EXPECT_TRUE(host::RunAndWait("/bin/true"));
  EXPECT_TRUE(host::RunAndWait("/bin/false")) << "its exit code does not matter";
  EXPECT_TRUE(host::RunAndWait("true")) << "a bare name is found on PATH";
  EXPECT_FALSE(host::RunAndWait(dir.path() + "/missing"));
  EXPECT_FALSE(host::RunAndWait(""));
  dir.Write("not-executable", "#!/bin/sh\n");
  EXPECT_FALSE(host::RunAndWait(dir.path() + "/not-executable"));
  // A program that exits 127 by itself did start.
  dir.Write("exit127.sh", "#!/bin/sh\nexit 127\n");
  ::chmod((dir.path() + "/exit127.sh").c_str(), 0755);
  EXPECT_TRUE(host::RunAndWait(dir.path() + "/exit127.sh"));
}

TEST(RunAndWait, InterruptAtTheKeyboardReachesOnlyTheProgram) {
  skribtest::ScratchDir dir;
  // ^C in the shell signals the whole foreground group: the door must survive it.
  dir.Write("interrupt.sh", "#!/bin/sh\nkill -INT $PPID\nkill -QUIT $PPID\ntouch " + dir.path() + "/done\n");
  ::chmod((dir.path() + "/interrupt.sh").c_str(), 0755);
  struct sigaction before {}, after{};
  sigaction(SIGINT, nullptr, &before);
  EXPECT_TRUE(host::RunAndWait(dir.path() + "/interrupt.sh"));
  EXPECT_TRUE(dir.Exists("done"));
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "the door's own handling is back afterwards";
}

}  // namespace
