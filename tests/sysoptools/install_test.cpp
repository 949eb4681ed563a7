// The install rules, run on this build into a staging directory: every file where a
// Debian user looks for it, and the manual pages render.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "sim_machine.h"

namespace {

std::string Shell(const std::string& command, int& code) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = ::pclose(p);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(Install, EveryFileWhereADebianUserLooks) {
  skribtest::ScratchDir stage;
  int code = 0;
  const std::string out =
      Shell("DESTDIR=" + stage.path() + " cmake --install " + SKRIB_BINARY_DIR + " --prefix /usr", code);
  ASSERT_EQ(code, 0) << out;
  const std::string root = stage.path() + "/usr";
  for (const char* program : {"bin/skrib", "bin/skrib-sysop"}) {
    struct stat st {};
    ASSERT_EQ(::stat((root + "/" + program).c_str(), &st), 0) << program;
    EXPECT_TRUE(st.st_mode & S_IXUSR) << program;
  }
  for (const char* file : {"share/man/man1/skrib.1", "share/man/man1/skrib-sysop.1", "share/doc/skrib/README.md",
                           "share/doc/skrib/sysop-tools.md", "share/doc/skrib/examples/board/Skrib.dat",
                           "share/doc/skrib/examples/board/skribset.cfg", "share/doc/skrib/examples/board/door.cfg",
                           "share/doc/skrib/examples/board/title.ans", "share/doc/skrib/examples/board/title.asc"})
    EXPECT_TRUE(std::filesystem::is_regular_file(root + "/" + file)) << file;
  const std::string version = Shell(root + "/bin/skrib --version", code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(version.find("skrib "), std::string::npos);
}

TEST(Install, TheManualPagesRenderAndNameEveryOption) {
  int code = 0;
  const std::string page = Shell("MANWIDTH=80 man -l " + std::string(SKRIB_SOURCE_DIR) + "/man/skrib.1", code);
  ASSERT_EQ(code, 0) << page;
  for (const char* text : {"NAME", "SYNOPSIS", "OPTIONS", "FILES", "EXIT STATUS", "SEE ALSO", "skrib-sysop"})
    EXPECT_NE(page.find(text), std::string::npos) << text;
  // Every option that --help lists is in the page.
  const std::string help = Shell(std::string(SKRIB_BINARY_DIR) + "/skrib --help", code);
  ASSERT_EQ(code, 0);
  size_t options = 0;
  for (size_t at = help.find("\n  --"); at != std::string::npos; at = help.find("\n  --", at + 1)) {
    const std::string name = help.substr(at + 3, help.find_first_of(" \n", at + 3) - at - 3);
    EXPECT_NE(page.find(name), std::string::npos) << name << " is not in skrib(1)";
    ++options;
  }
  EXPECT_GE(options, 12u);
  const std::string tool = Shell("MANWIDTH=80 man -l " + std::string(SKRIB_SOURCE_DIR) + "/man/skrib-sysop.1", code);
  ASSERT_EQ(code, 0) << tool;
  for (const char* text : {"attach", "board list", "board delete", "board clear", "Ctrl-]"})
    EXPECT_NE(tool.find(text), std::string::npos) << text;
  // groff's own warnings: none.
  const std::string warnings = Shell("groff -man -Tutf8 -ww -z " + std::string(SKRIB_SOURCE_DIR) + "/man/skrib.1 " +
                                       SKRIB_SOURCE_DIR + "/man/skrib-sysop.1",
                                   code);
  EXPECT_EQ(warnings, "");
}

TEST(Help, EveryOptionOnOneLine) {
  int code = 0;
  const std::string help = Shell(std::string(SKRIB_BINARY_DIR) + "/skrib --help", code);
  ASSERT_EQ(code, 0);
  for (const char* line : {"  --spy PATH ", "  --log FILE ", "  --help ", "  --com1 LINE "}) {
    const size_t at = help.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    const std::string whole = help.substr(at, help.find('\n', at) - at);
    EXPECT_GT(whole.size(), 24u) << "no help text on the line: " << whole;
  }
}

}  // namespace
