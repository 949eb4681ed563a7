// The command line: options first, taken off before the door sees its parameters.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "app/options.h"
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

// `prefix` goes before the program: a directory to run in, a guard against a hang.
std::string RunSkrib(const std::string& args, int& status, const std::string& prefix = "") {
  const std::string cmd = prefix + std::string(SKRIB_BINARY_DIR) + "/skrib " + args + " 2>&1 </dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  status = ::pclose(p);
  return out;
}

TEST(Options, AWrongOptionIsOneLineAndExitCodeTwo) {
  int status = 0;
  const std::string out = RunSkrib("--frobnicate door.cfg", status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(out, "skrib: unknown option '--frobnicate' (see --help)\n");
  RunSkrib("--version", status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// With no keyboard to type on, a local logon could never get its name nor the demo its ESC:
// the door says so and ends instead of waiting for good (timeout stands guard for a hang).
TEST(Options, LocalKeysWithoutATerminalAreASetUpError) {
  skribtest::ScratchDir dir;
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  const struct {
    const char* args;
    const char* what;
  } cases[] = {
      {"door.cfg /L", "a local logon (/L)"},
      {"door.cfg /l", "a local logon (/L)"},
      {"--demo", "--demo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    int status = 0;
    const std::string out = RunSkrib(c.args, status, "cd " + dir.path() + " && timeout 20 ");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(out, std::string("skrib: ") + c.what +
                       " needs the sysop's terminal (or --spy, to type from another); there is none here\n");
  }
  // A caller's visit needs no sysop's keys: the door starts (and here finds no drop file).
  int status = 0;
  const std::string out = RunSkrib("door.cfg", status, "cd " + dir.path() + " && timeout 20 ");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(out.find("DOOR.SYS not found!"), std::string::npos) << out;
}

}  // namespace
