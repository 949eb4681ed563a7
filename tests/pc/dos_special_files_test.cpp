// Opening for reading takes only plain files and the null device: a FIFO or another
// device named as a drop file ends start-up with its report instead of holding the door
// in open or read for ever.
// Each attempt runs in a child process watched with a deadline, so a regression fails
// rather than hangs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "door/state/startup.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using namespace pc::dos;

// The child's exit code, or -1 when it was still running after ten seconds.
int InChildWithin(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(DosSpecialFiles, ReadingTakesOnlyPlainFilesAndTheNullDevice) {
  skribtest::ScratchDir dir;
  dir.Write("plain.txt", "x");
  ASSERT_EQ(::symlink("plain.txt", (dir.path() + "/link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir.path() + "/lonely.fifo").c_str(), 0600), 0);  // nobody writes
  ASSERT_EQ(::mkfifo((dir.path() + "/quiet.fifo").c_str(), 0600), 0);   // a writer that sends nothing
  const int writer = ::open((dir.path() + "/quiet.fifo").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  // A terminal nobody types on: the slave side of a fresh pty.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);

  struct Row {
    std::string path;
    int error;
  } rows[] = {
      {"plain.txt", kOk},
      {"link.txt", kOk},
      {"lonely.fifo", kAccessDenied},
      {"quiet.fifo", kAccessDenied},
      {terminal, kAccessDenied},
      {"/dev/zero", kAccessDenied},
      {"/dev/null", kOk},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    const int code = InChildWithin([&]() -> int {
      skribtest::SimMachine m;
      Handle h;
      const int err = Open(r.path, OpenMode::kRead, h);
      if (err != kOk) return err;
      uint8_t byte = 0;
      size_t got = 0;
      (void)Read(h, &byte, 1, got);  // a kept file answers a read at once
      Close(h);
      return kOk;
    });
    EXPECT_EQ(code, r.error);
  }
  ::close(writer);
  ::close(master);
}

TEST(DosSpecialFiles, ADropFileThatIsAFifoEndsStartUpWithItsReport) {
  skribtest::ScratchDir dir;
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  ASSERT_EQ(::mkfifo((dir.path() + "/DOOR.SYS").c_str(), 0600), 0);
  const int code = InChildWithin([]() -> int {
    skribtest::SimMachine m;
    m.SetParams({"door.cfg"});
    const int exit = m.Run([] { DoorStartUp(); });
    return exit == 0 && m.RowText(1).find("\xFE ERROR: .\\DOOR.SYS") == 0 ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
