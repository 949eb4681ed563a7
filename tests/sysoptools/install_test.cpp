// The install rules, run on this build into a staging directory: every file where a
// Debian user looks for it, the manual pages render, the installed docs link to each other,
// the installed remote example runs the installed door, and uninstall takes it all away.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "sim_machine.h"

namespace {

// Runs the command through the shell and returns its standard output and error together, so that a
// failed check can show the messages. The code is the exit status, or -1 when the shell did not
// exit normally, for instance when a signal ended it.
std::string Shell(const std::string& command, int& code) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  // Called only after reading to the end of the pipe, so the command is not cut off while it still
  // writes.
  const int status = ::pclose(p);
  code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

namespace fs = std::filesystem;

// Every file and directory below root, as paths relative to it.
std::set<std::string> TreeOf(const std::string& root) {
  // A missing root gives the empty set, the same as an empty directory. Directories end in a
  // slash, so a directory left behind shows even when nothing is in it, and it differs from a file
  // of the same name.
  std::set<std::string> entries;
  if (!fs::exists(root)) return entries;
  for (const auto& e : fs::recursive_directory_iterator(root))
    entries.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  return entries;
}

// The Makefile's own targets on this build, as a sysop types them.
std::string Make(const std::string& targets, int& code) {
  // BUILD names the directory of the build under test, so make works on the same programs as the
  // other tests.
  return Shell("make -s -C " + std::string(SKRIB_SOURCE_DIR) + " BUILD=" + SKRIB_BINARY_DIR + " " + targets, code);
}

TEST(Install, EveryFileWhereADebianUserLooks) {
  skribtest::ScratchDir stage;
  int code = 0;
  // DESTDIR goes in front of the prefix: the program lands in the staging directory under usr/bin,
  // and the real /usr is left alone.
  const std::string out =
      Shell("DESTDIR=" + stage.path() + " cmake --install " + SKRIB_BINARY_DIR + " --prefix /usr", code);
  ASSERT_EQ(code, 0) << out;
  const std::string root = stage.path() + "/usr";
  for (const char* program : {"bin/skrib", "bin/skrib-sysop", "share/doc/skrib/examples/remote/run.sh"}) {
    struct stat st {};
    ASSERT_EQ(::stat((root + "/" + program).c_str(), &st), 0) << program;
    // Presence is not enough for these three: the owner must be able to run them, the example
    // script included.
    EXPECT_TRUE(st.st_mode & S_IXUSR) << program;
  }
  for (const char* file : {"share/man/man1/skrib.1.gz", "share/man/man1/skrib-sysop.1.gz", "share/doc/skrib/README.md",
                           "share/doc/skrib/docs/sysop-tools.md", "share/doc/skrib/docs/bbs-setup.md",
                           "share/doc/skrib/copyright", "share/doc/skrib/changelog.gz",
                           "share/doc/skrib/examples/board/Skrib.dat", "share/doc/skrib/examples/board/skribset.cfg",
                           "share/doc/skrib/examples/board/door.cfg", "share/doc/skrib/examples/board/title.ans",
                           "share/doc/skrib/examples/board/title.asc", "share/doc/skrib/examples/remote/door.cfg",
                           "share/doc/skrib/examples/remote/DOOR.SYS"})
    EXPECT_TRUE(fs::is_regular_file(root + "/" + file)) << file;
  // The installed page is the source page, compressed.
  const std::string page = Shell("MANWIDTH=80 man -l " + root + "/share/man/man1/skrib.1.gz", code);
  EXPECT_EQ(code, 0) << page;
  EXPECT_NE(page.find("SYNOPSIS"), std::string::npos);
  // Called by its full staged path, so a skrib installed on the machine cannot answer instead.
  const std::string version = Shell(root + "/bin/skrib --version", code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(version.find("skrib "), std::string::npos);
}

// Each relative link in the installed README and docs names a file of the installed tree.
TEST(Install, TheInstalledDocsLinkToEachOther) {
  skribtest::ScratchDir stage;
  int code = 0;
  const std::string out =
      Shell("DESTDIR=" + stage.path() + " cmake --install " + SKRIB_BINARY_DIR + " --prefix /usr", code);
  ASSERT_EQ(code, 0) << out;
  const fs::path doc = stage.path() + "/usr/share/doc/skrib";
  // Takes what stands between "](" and ")" in a Markdown link. A target with a space in it does
  // not match.
  const std::regex link(R"(\]\(([^)\s]+)\))");
  size_t checked = 0, fromReadme = 0;
  for (const auto& e : fs::recursive_directory_iterator(doc)) {
    if (e.path().extension() != ".md") continue;
    std::ifstream in(e.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    // The iterator points into body and link, so both must be named objects that outlive the loop.
    // The default-made end marks the end of the matches.
    for (std::sregex_iterator m(body.begin(), body.end(), link), end; m != end; ++m) {
      std::string target = (*m)[1];
      // Web addresses, mail links and links within the same page name no installed file.
      if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0 || target[0] == '#') continue;
      // Drops the part after "#", so "docs/a.md#top" is looked up as "docs/a.md". Without a "#"
      // the whole target stays.
      target = target.substr(0, target.find('#'));
      // A relative link counts from the folder of the page that holds it, not from the top of the
      // docs.
      EXPECT_TRUE(fs::exists(e.path().parent_path() / target))
          << fs::relative(e.path(), doc).string() << " links to " << target << ", not installed";
      ++checked;
      if (e.path().filename() == "README.md") ++fromReadme;
    }
  }
  // Guards against a pattern or a README that yields no links, with which the loop would pass
  // without checking anything.
  EXPECT_GE(fromReadme, 2u);
  EXPECT_GE(checked, fromReadme);
}

// make install, then make uninstall, into a staging directory: nothing of ours is left,
// and what was there before (a program of another package in usr/bin) stays.
TEST(Install, UninstallRemovesWhatInstallPutThere) {
  skribtest::ScratchDir stage;
  // This directory does not exist before the install, so afterwards even the directories the
  // install made must be gone.
  const std::string dest = stage.path() + "/fresh";
  int code = 0;
  std::string out = Make("install DESTDIR=" + dest + " PREFIX=/usr", code);
  ASSERT_EQ(code, 0) << out;
  ASSERT_TRUE(fs::is_regular_file(dest + "/usr/bin/skrib"));
  // No DESTDIR is given here: uninstall has to find the place from the install just before.
  // Another install in between would change what it removes.
  out = Make("uninstall", code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(TreeOf(dest), std::set<std::string>{}) << out;

  const std::string shared = stage.path() + "/shared";
  fs::create_directories(shared + "/usr/bin");
  // An empty directory that was there before the install. Uninstall must not take it for one of
  // its own just because it is empty again.
  fs::create_directories(shared + "/usr/share/doc");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tree is listed.
  std::ofstream(shared + "/usr/bin/other") << "#!/bin/sh\n";
  const std::set<std::string> before = TreeOf(shared);
  out = Make("install DESTDIR=" + shared + " PREFIX=/usr", code);
  ASSERT_EQ(code, 0) << out;
  out = Make("uninstall", code);
  ASSERT_EQ(code, 0) << out;
  // Compares names only; the contents of the other package's file are not looked at.
  EXPECT_EQ(TreeOf(shared), before) << out;
}

// Binds to port 0, for which the system picks a free port, and reads the choice back with
// getsockname. The socket is closed again so that the door can listen there. Returns -1 when
// either call fails.
int FreeLoopbackPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    return -1;
  }
  ::close(s);
  return ntohs(a.sin_port);
}

// The installed remote example, run from the installed docs: it starts the installed door,
// which answers a caller, and it leaves the doc folder as installed.
TEST(Install, TheInstalledRemoteExampleRunsTheInstalledDoor) {
  skribtest::ScratchDir stage;
  int code = 0;
  std::string out = Shell("DESTDIR=" + stage.path() + " cmake --install " + SKRIB_BINARY_DIR + " --prefix /usr", code);
  ASSERT_EQ(code, 0) << out;
  const std::string doc = stage.path() + "/usr/share/doc/skrib";
  const std::string home = stage.path() + "/home";
  fs::create_directories(home);
  // Taken before the script runs, to compare with the folder afterwards.
  const std::set<std::string> installed = TreeOf(doc);
  const int port = FreeLoopbackPort();
  ASSERT_GT(port, 0);
  const std::string errFile = stage.path() + "/run.err";

  // The child becomes the script; the parent plays the caller.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("SKRIB_SCRATCH");
    ::setenv("SKRIB_REMOTE_PORT", std::to_string(port).c_str(), 1);
    ::setenv("PATH", "/usr/bin:/bin", 1);  // the door must come from the staged prefix, not PATH
    // With no terminal or pipe on standard input, a read in the script ends at once and cannot
    // hang the test.
    const int null = ::open("/dev/null", O_RDWR);
    // Output and errors share this one open file and its position, so neither overwrites the
    // other.
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(err, 1);
    ::dup2(err, 2);
    ::chdir("/");
    // The working directory is already "/", so this path has to be absolute and the script must
    // find its files without relying on where it was started. If the exec fails, _exit leaves
    // without running the parent's exit handlers a second time.
    const std::string script = doc + "/examples/remote/run.sh";
    ::execl("/bin/sh", "sh", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // A caller: connect once the door listens, and see its first bytes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int fd = -1;
  while (fd < 0 && std::chrono::steady_clock::now() < deadline) {
    // A new socket for each try, because one whose connect failed is not reliably usable again.
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      fd = -1;
      if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::string seen;
  while (fd >= 0 && seen.empty() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waits at most 100 ms at a time, so the deadline is looked at again even when the door stays
    // silent.
    if (::poll(&p, 1, 100) == 1) {
      char buf[256];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      // End of the connection or an error: seen stays empty and the check below reports it with
      // the script's output.
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
  }
  if (fd >= 0) ::close(fd);  // the caller hangs up; the door ends
  int status = 0;
  bool ended = false;
  // Allows 30 seconds beyond the first deadline. WNOHANG keeps the wait from blocking forever on a
  // door that does not end.
  while (std::chrono::steady_clock::now() < deadline + std::chrono::seconds(30))
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::ifstream errIn(errFile);
  std::stringstream err;
  err << errIn.rdbuf();
  EXPECT_FALSE(seen.empty()) << "no bytes from the door; its output:\n" << err.str();
  EXPECT_TRUE(ended) << "the door did not end after the caller hung up";
  EXPECT_NE(err.str().find("telnet 127.0.0.1 " + std::to_string(port)), std::string::npos) << err.str();
  // With XDG_DATA_HOME unset, the board belongs under .local/share of HOME, which points into the
  // staging directory. The user's own files stay out of it.
  EXPECT_TRUE(fs::is_regular_file(home + "/.local/share/skrib/run-remote/Skrib.dat")) << err.str();
  EXPECT_EQ(TreeOf(doc), installed) << "the doc folder changed";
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
  // An option line starts with a line feed and two spaces, so the name begins at + 3. With at 100
  // and "--spy PATH", the name starts at 103, the space is at 108, and 108 - 100 - 3 gives the
  // five characters "--spy".
  for (size_t at = help.find("\n  --"); at != std::string::npos; at = help.find("\n  --", at + 1)) {
    const std::string name = help.substr(at + 3, help.find_first_of(" \n", at + 3) - at - 3);
    EXPECT_NE(page.find(name), std::string::npos) << name << " is not in skrib(1)";
    ++options;
  }
  // If the layout of the help changed and the search found nothing, the loop would pass; this
  // minimum stops that.
  EXPECT_GE(options, 12u);
  const std::string tool = Shell("MANWIDTH=80 man -l " + std::string(SKRIB_SOURCE_DIR) + "/man/skrib-sysop.1", code);
  ASSERT_EQ(code, 0) << tool;
  for (const char* text : {"attach", "board list", "board delete", "board clear", "Ctrl-]"})
    EXPECT_NE(tool.find(text), std::string::npos) << text;
  // groff's own warnings: none.
  const std::string warnings = Shell("groff -man -Tutf8 -ww -z " + std::string(SKRIB_SOURCE_DIR) + "/man/skrib.1 " +
                                       SKRIB_SOURCE_DIR + "/man/skrib-sysop.1",
                                   code);
  // -z suppresses the formatted page and -ww turns on all warnings, so any text left is a
  // complaint from groff or the shell.
  EXPECT_EQ(warnings, "");
}

TEST(Help, EveryOptionOnOneLine) {
  int code = 0;
  const std::string help = Shell(std::string(SKRIB_BINARY_DIR) + "/skrib --help", code);
  ASSERT_EQ(code, 0);
  // The space at the end makes the whole option with its argument match, not the start of a longer
  // one.
  for (const char* line : {"  --spy PATH ", "  --log FILE ", "  --help ", "  --com1 LINE "}) {
    const size_t at = help.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    const std::string whole = help.substr(at, help.find('\n', at) - at);
    // The longest of these openings, "  --com1 LINE ", has 14 characters, so more than 24 means
    // that an explanation follows on the same line.
    EXPECT_GT(whole.size(), 24u) << "no help text on the line: " << whole;
  }
}

}  // namespace
