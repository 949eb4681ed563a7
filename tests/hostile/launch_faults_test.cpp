// A careless launch: a --log that names something other than a file the door can append
// to. The door must refuse it at once (exit 2, one line), never hang in open().
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "processes.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;

class Door : public skribtest::ChildDoor {
 public:
  Door(const ScratchDir& dir, const std::string& log) {
    // No door.cfg: once the log is accepted the door ends with its start-up error.
    skribtest::DoorStart start{dir.path(), {std::string(SKRIB_BINARY_DIR) + "/skrib", "--log", log, "door.cfg"}};
    start.stderrFile = "door.err";
    Start(start);
  }
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LaunchFaults, ALogThatIsNoRegularFileIsRefusedAtOnce) {
  ScratchDir dir;
  const std::string fifo = dir.path() + "/log.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), (dir.path() + "/link-to-fifo").c_str()), 0);
  ASSERT_EQ(::mkdir((dir.path() + "/logdir").c_str(), 0700), 0);
  const struct {
    const char* name;
    std::string log;
    bool readerOnFifo;  // someone holds the FIFO open for reading (open would not block)
    int exitCode;
    const char* says;  // on standard error
  } cases[] = {
      {"a FIFO nobody reads", fifo, false, 2, "is not a regular file"},
      {"a FIFO someone reads", fifo, true, 2, "is not a regular file"},
      {"a link to a FIFO", dir.path() + "/link-to-fifo", false, 2, "is not a regular file"},
      {"a directory", dir.path() + "/logdir", false, 2, "Is a directory"},
      {"/dev/null", "/dev/null", false, 0, ""},
      {"a new file", dir.path() + "/door.log", false, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int reader = -1;
    if (c.readerOnFifo) reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    Door door(dir, c.log);
    EXPECT_EQ(door.Wait(10), c.exitCode) << ReadAll(dir.path() + "/door.err");
    const std::string err = ReadAll(dir.path() + "/door.err");
    if (c.exitCode == 2) {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
      EXPECT_EQ(err.rfind("skrib: --log: ", 0), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
    if (reader >= 0) {
      char b;
      EXPECT_LE(::read(reader, &b, 1), 0) << "the door wrote into the FIFO";
      ::close(reader);
    }
  }
  EXPECT_NE(ReadAll(dir.path() + "/door.log").find("end fatal start-up error"), std::string::npos);
}

}  // namespace
