// A careless launch on Windows: a --log that names something other than a file the door
// can append to (a named pipe, a folder) is refused at once (exit 2, one line) and nothing
// is written into it; NUL and a new file are taken.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "sim_machine.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LogFaults, ALogThatIsNoFileIsRefusedAtOnce) {
  skribtest::ScratchDir dir;
  std::filesystem::create_directory("logdir");
  const std::string pipeName = "\\\\.\\pipe\\skrib-test-log-" + std::to_string(GetCurrentProcessId());
  // A pipe with a reader waiting at its end: opening it would not block, and a door that
  // took it would write its lines there.
  HANDLE pipe = CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 4096,
                                 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const struct {
    const char* name;
    std::string log;
    int exitCode;
    const char* says;  // on standard error
  } cases[] = {
      {"a named pipe someone reads", pipeName, 2, "is not a regular file"},
      {"a named pipe nobody made", "\\\\.\\pipe\\skrib-test-no-such-pipe", 2, "skrib: --log: "},
      {"a folder", dir.path() + "\\logdir", 2, "skrib: --log: "},
      {"the null device", "NUL", 0, ""},
      {"the null device in another letter case", "nul", 0, ""},
      {"the console", "CON", 2, "skrib: --log: "},
      {"a new file", dir.path() + "\\door.log", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    skribtest::ChildStart start;
    // No door.cfg: once the log is taken the door ends with its start-up error.
    start.argv = {skribtest::ChildProcess::BuiltProgram("skrib"), "--headless", "--log", c.log, "door.cfg"};
    start.errorFile = "door.err";
    start.outputFile = "door.out";
    skribtest::ChildProcess door;
    ASSERT_TRUE(door.Start(start));
    EXPECT_EQ(door.Wait(30), c.exitCode) << ReadAll("door.err");
    const std::string err = ReadAll("door.err");
    if (c.exitCode == 2) {
      EXPECT_NE(err.find(c.says), std::string::npos) << err;
      EXPECT_EQ(err.rfind("skrib: --log: ", 0), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    }
    DWORD waiting = 0;
    if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
      EXPECT_EQ(waiting, 0u) << "the door wrote into the pipe";
    }
    DisconnectNamedPipe(pipe);
  }
  CloseHandle(pipe);
  EXPECT_NE(ReadAll("door.log").find("end fatal start-up error"), std::string::npos);
}

}  // namespace
