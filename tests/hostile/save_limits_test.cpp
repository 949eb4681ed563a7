// The door program saving under the limits a real system puts on it: a file-size limit
// (ulimit -f), and the order of its flushes and rename as strace sees them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "processes.h"

#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;

// The door program on a board, a caller on descriptor 3: under a file-size limit
// (ulimit -f) when `fileSizeLimit` is not 0, under strace writing `trace` when that is given.
class BoardDoor : public skribtest::ChildDoor {
 public:
  BoardDoor(const ScratchDir& dir, int socket, rlim_t fileSizeLimit, const std::string& trace = {}) {
    const std::string program = std::string(SKRIB_BINARY_DIR) + "/skrib";
    skribtest::DoorStart start{dir.path(), {program, "--headless", "--com1", "fd:3", "door.cfg"}};
    if (!trace.empty())  // under strace, which writes the trace
      start.argv.insert(start.argv.begin(), {"strace", "-f", "-qq", "-o", trace, "-e",
                                             "trace=openat,rename,renameat,renameat2,fsync"});
    start.fd3 = socket;
    if (!trace.empty()) {  // LeakSanitizer cannot run under ptrace; a sanitized build would end with 1 for it
      const char* asan = std::getenv("ASAN_OPTIONS");
      start.env = {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    }
    start.inChild = [fileSizeLimit] {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (fileSizeLimit != 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    };
    Start(start);
  }
};

// Reads the caller's end until `needle` shows up, or a generous deadline passes.
bool WaitFor(int fd, std::string& seen, const std::string& needle) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    seen.append(buf, static_cast<size_t>(n));
  }
  return true;
}

std::string FortyEntries() {
  std::string board;
  for (int i = 1; i <= 40; ++i) board += "entry number " + std::to_string(i) + "\r\nname " + std::to_string(i) + "\r\n";
  return board;
}

// A remote caller on COM1 who views, writes `line` and saves it; the door's exit code.
int PlaySave(const ScratchDir& dir, const std::string& line, rlim_t fileSizeLimit, const std::string& trace = {}) {
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  dir.Write("DOOR.SYS",
            "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nAnn Example\r\nTown\r\n555\r\n555\r\n"
            "\r\n10\r\n1\r\n01/01/90\r\n3600\r\n30\r\nGR\r\n");
  dir.Write("title.ans", "THE SKRIB\r\n");
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return -2;
  BoardDoor door(dir, fds[1], fileSizeLimit, trace);
  ::close(fds[1]);
  std::string seen;
  const std::string reply = line + "\r";
  const char* const steps[][2] = {{"\x1b[6n", "\x1b[1;1R"},
                                  {"today? (Y/", "y"},
                                  {"add to the Skrib?", "y"},
                                  {"Only 1 line will be saved.", reply.c_str()},
                                  {"save this (Y/", "y"}};
  for (const auto& step : steps) {
    EXPECT_TRUE(WaitFor(fds[0], seen, step[0])) << step[0];
    (void)!::send(fds[0], step[1], std::strlen(step[1]), MSG_NOSIGNAL);
  }
  const int code = door.Wait(30);
  ::close(fds[0]);
  return code;
}

// A file-size limit is the full disk of a save: run-time error 101, the board as it
// was, no new file left, instead of death by SIGXFSZ halfway through the new board.
TEST(FileSizeLimit, ASaveOverTheLimitIsADiskFullError) {
  ScratchDir dir;
  const std::string board = FortyEntries();
  dir.Write("Skrib.dat", board);
  EXPECT_EQ(PlaySave(dir, "over the limit", board.size() / 2), pc::dos::kDiskWriteError);
  EXPECT_EQ(dir.Read("Skrib.dat"), board);
  EXPECT_FALSE(dir.Exists("skrib.new"));
}

// The order that makes a save that was reported survive a power loss: the new board
// flushed before the rename, the directory flushed after it.
TEST(SaveDurability, TheNewBoardAndThenTheDirectoryReachTheDisk) {
  if (::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  ScratchDir dir;
  dir.Write("Skrib.dat", FortyEntries());
  const std::string trace = dir.path() + "/strace.out";
  ASSERT_EQ(PlaySave(dir, "durable", 0, trace), 0);
  EXPECT_NE(dir.Read("Skrib.dat").find("durable\r\nAnn Example\r\n"), std::string::npos);
  // Each line of the trace: "PID call(arguments) = result".
  std::istringstream lines(dir.Read("strace.out"));
  std::string l;
  std::string newFd, dirFd;
  enum { kCreate, kFlushNew, kRename, kOpenDir, kFlushDir, kDone } next = kCreate;
  const auto result = [](const std::string& text) { return text.substr(text.rfind("= ") + 2); };
  while (std::getline(lines, l) && next != kDone) {
    switch (next) {
      case kCreate:
        if (l.find("skrib.new\", O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW") != std::string::npos) {
          newFd = result(l);
          next = kFlushNew;
        }
        break;
      case kFlushNew:
        if (l.find("fsync(" + newFd + ")") != std::string::npos) next = kRename;
        break;
      case kRename:
        if (l.find("rename") != std::string::npos && l.find("skrib.new\"") != std::string::npos &&
            l.find("Skrib.dat\"") != std::string::npos)
          next = kOpenDir;
        break;
      case kOpenDir:
        if (l.find("O_DIRECTORY") != std::string::npos) {
          dirFd = result(l);
          next = kFlushDir;
        }
        break;
      case kFlushDir:
        if (l.find("fsync(" + dirFd + ")") != std::string::npos) next = kDone;
        break;
      case kDone:
        break;
    }
  }
  EXPECT_EQ(next, kDone) << "stopped at step " << next << " of the save in:\n" << dir.Read("strace.out");
}

}  // namespace
