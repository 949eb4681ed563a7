// The command line: options first, taken off before the door sees its parameters.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "app/options.h"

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

std::string RunSkrib(const std::string& args, int& status) {
  const std::string cmd = std::string(SKRIB_BINARY_DIR) + "/skrib " + args + " 2>&1 </dev/null";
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

}  // namespace
