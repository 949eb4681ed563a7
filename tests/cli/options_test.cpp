// The command line: options first, taken off before the door sees its parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "child_process.h"
#include "sim_machine.h"

namespace {

TEST(Options, OptionsComeOffAndTheDoorParametersStayAsGiven) {
  struct Row {
    std::vector<std::string> args;
    bool ok;
    std::vector<std::string> doorParams;
  } rows[] = {
      {{"door.cfg", "/L"}, true, {"door.cfg", "/L"}},
      {{"--headless", "door.cfg", "5"}, true, {"door.cfg", "5"}},
      {{"--com1", "listen:2323,telnet", "door.cfg"}, true, {"door.cfg"}},
      {{"--com2=tcp:127.0.0.1:23", "door.cfg", "--later"}, true, {"door.cfg", "--later"}},
      {{"--", "--odd-name.cfg"}, true, {"--odd-name.cfg"}},
      {{"--bogus", "door.cfg"}, false, {}},
      {{"--com1"}, false, {}},
      {{"--headless=yes"}, false, {}},
  };
  for (const Row& r : rows) {
    ProgramOptions o;
    std::string error;
    EXPECT_EQ(ParseOptions(r.args, o, error), r.ok) << r.args[0];
    if (r.ok) EXPECT_EQ(o.doorParams, r.doorParams) << r.args[0];
    else EXPECT_FALSE(error.empty());
  }
}

TEST(Options, ComLinesAndHelp) {
  ProgramOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--com3", "stdio", "--com1", "tty:/dev/ttyS0"}, o, error));
  EXPECT_EQ(o.comLines[3], "stdio");
  EXPECT_EQ(o.comLines[1], "tty:/dev/ttyS0");
  const std::string usage = UsageText();
  for (const char* name : {"--help", "--version", "--headless", "--check", "--com1", "--com4"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
}

// The door program run in the current directory with no input; what it wrote to its
// standard output and error. `code` is its exit code (-1: still running after 20 seconds,
// then killed).
std::string RunSkrib(const std::vector<std::string>& args, int& code) {
  skribtest::ChildStart start;
  start.argv = {skribtest::ChildProcess::BuiltProgram("skrib")};
  start.argv.insert(start.argv.end(), args.begin(), args.end());
  start.outputFile = "skrib.out";
  skribtest::ChildProcess door;
  if (!door.Start(start)) {
    code = -2;
    return "";
  }
  code = door.Wait(20);
  door.Kill();
  std::FILE* f = std::fopen("skrib.out", "rb");
  std::string out;
  char buf[256];
  while (size_t n = f ? std::fread(buf, 1, sizeof buf, f) : 0) out.append(buf, n);
  if (f) std::fclose(f);
  return out;
}

// The program's own lines end as text lines do where it runs.
#ifdef _WIN32
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

TEST(Options, AWrongOptionIsOneLineAndExitCodeTwo) {
  skribtest::ScratchDir dir;
  int code = 0;
  const std::string out = RunSkrib({"--frobnicate", "door.cfg"}, code);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(out, std::string("skrib: unknown option '--frobnicate' (see --help)") + kLineEnd);
  RunSkrib({"--version"}, code);
  EXPECT_EQ(code, 0);
}

// With no keyboard to type on, a local logon could never get its name nor the demo its ESC:
// the door says so and ends instead of waiting for good (the wait's bound stands guard).
TEST(Options, LocalKeysWithoutATerminalAreASetUpError) {
  skribtest::ScratchDir dir;
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  const struct {
    std::vector<std::string> args;
    const char* what;
  } cases[] = {
      {{"door.cfg", "/L"}, "a local logon (/L)"},
      {{"door.cfg", "/l"}, "a local logon (/L)"},
      {{"--demo"}, "--demo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    int code = 0;
    const std::string out = RunSkrib(c.args, code);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(out, std::string("skrib: ") + c.what +
                       " needs the sysop's terminal (or --spy, to type from another); there is none here" + kLineEnd);
  }
  // A caller's visit needs no sysop's keys: the door starts (and here finds no drop file).
  int code = 0;
  const std::string out = RunSkrib({"door.cfg"}, code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("DOOR.SYS not found!"), std::string::npos) << out;
}

}  // namespace
