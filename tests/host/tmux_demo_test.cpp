// The console demo and a local session in a real terminal emulator: tmux, driven from
// outside like a sysop's keyboard. Skipped where tmux is not installed.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "sim_machine.h"

namespace {

class Tmux {
 public:
  Tmux() : socket_("skrib-test-" + std::to_string(::getpid())) {}
  ~Tmux() { Run("kill-server"); }

  // A tmux command on this test's own server; its standard output.
  std::string Run(const std::string& args) const {
    const std::string command = "tmux -u -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }

  // Asks again, shortly after each time, until `done` holds for the answer (or a few
  // seconds have passed); the last answer.
  template <typename Done>
  std::string Until(const std::string& args, Done done) const {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string answer;
    while (std::chrono::steady_clock::now() < giveUp) {
      answer = Run(args);
      if (done(answer)) break;
      const timespec poll{0, 20'000'000};  // the program runs on its own; look again shortly
      ::nanosleep(&poll, nullptr);
    }
    return answer;
  }
  // The pane's lines once `done` holds for its text.
  template <typename Done>
  std::vector<std::string> PaneLinesWhen(Done done) const {
    const std::string pane = Until("capture-pane -p", done);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = pane.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(pane.substr(start, end - start));
    return lines;
  }
  // The pane's text once `text` shows in it.
  std::string WaitFor(const std::string& text) const {
    return Until("capture-pane -p", [&](const std::string& pane) { return pane.find(text) != std::string::npos; });
  }

 private:
  std::string socket_;
};

TEST(TmuxDemo, GlyphsColoursAndExtendedKeysInARealTerminal) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const std::string skrib = std::string(SKRIB_BINARY_DIR) + "/skrib";
  if (::access(skrib.c_str(), X_OK) != 0) GTEST_SKIP() << "skrib is not built";

  Tmux tmux;
  tmux.Run("new-session -d -x 100 -y 30 \\; set-option -g remain-on-exit on \\; respawn-pane -k '" + skrib +
           " --demo'");
  // The picture may reach the pane in more than one write: wait for all of it.
  const std::string first = tmux.Until("capture-pane -p", [](const std::string& pane) {
    return pane.find("ESC ends") != std::string::npos && pane.find("\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90") != std::string::npos &&
           pane.find("\xE2\x96\xA0 \xE2\x96\xA0") != std::string::npos;
  });
  ASSERT_NE(first.find("ESC ends"), std::string::npos) << first;
  EXPECT_NE(first.find("\xE2\x96\xA0"), std::string::npos) << "■";
  EXPECT_NE(first.find("\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"), std::string::npos) << "─";
  EXPECT_NE(first.find("\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"), std::string::npos) << "═";

  EXPECT_EQ(tmux.Run("display-message -p '#{alternate_on}'"), "1\n") << "the door draws on the alternate screen";

  // The title in bright white on blue, the rule in yellow, as SGR in the pane.
  const std::string coloured = tmux.Run("capture-pane -p -e");
  EXPECT_NE(coloured.find("\x1b[97m\x1b[44m"), std::string::npos) << coloured.substr(0, 200);
  EXPECT_NE(coloured.find("\x1b[93m"), std::string::npos);

  tmux.Run("send-keys F6 F10 Home M-d");
  const std::string keys = tmux.WaitFor("[0 20h]");
  EXPECT_NE(keys.find("[0 40h] [0 44h] [0 47h] [0 20h]"), std::string::npos) << keys;

  // ESC ends the demo; the terminal is back on its normal screen, and the picture is there.
  tmux.Run("send-keys Escape");
  const std::string normal =
      tmux.Until("display-message -p '#{alternate_on}'", [](const std::string& on) { return on == "0\n"; });
  EXPECT_EQ(normal, "0\n") << "still on the alternate screen";
  const std::string after = tmux.WaitFor("[0 40h] [0 44h] [0 47h] [0 20h]");
  EXPECT_NE(after.find("[0 40h] [0 44h] [0 47h] [0 20h]"), std::string::npos) << after;
  EXPECT_NE(after.find("\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90"), std::string::npos) << after;
}

// A local logon on the sample board in an 80x24 terminal (the size most open with).
class TmuxDoor {
 public:
  bool Start(const std::string& environment = "") {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) return false;
    const std::string skrib = std::string(SKRIB_BINARY_DIR) + "/skrib";
    if (::access(skrib.c_str(), X_OK) != 0) return false;
    for (const char* name : {"door.cfg", "skribset.cfg", "title.ans", "title.asc", "Skrib.dat"}) {
      const std::string copy = std::string("cp ") + SKRIB_SOURCE_DIR + "/examples/board/" + name + " " + dir.path();
      if (std::system(copy.c_str()) != 0) return false;
    }
    tmux.Run("new-session -d -x 80 -y 24 \\; set-option -g remain-on-exit on \\; respawn-pane -k 'cd " +
             dir.path() + " && exec env " + environment + " " + skrib + " door.cfg /L'");
    tmux.WaitFor("Please enter your name");
    tmux.Run("send-keys Sysop Enter");
    return true;
  }
  int CursorRow() const { return std::atoi(tmux.Run("display-message -p '#{cursor_y}'").c_str()); }

  skribtest::ScratchDir dir;
  Tmux tmux;
};

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

TEST(TmuxDoor, At80x24TheStatusBarAndTheCursorsRowAreInView) {
  TmuxDoor door;
  if (!door.Start()) GTEST_SKIP() << "tmux or skrib is missing";
  const std::vector<std::string> lines = door.tmux.PaneLinesWhen(
      [](const std::string& pane) { return Has(pane, "Time Left") && Has(pane, "Care to view"); });
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[22].find("Sysop"), 1u) << "row 24 of the screen, the bar's first row: " << lines[22];
  EXPECT_TRUE(Has(lines[22], "Time On")) << lines[22];
  EXPECT_TRUE(Has(lines[23], "[HOME] For Help") && Has(lines[23], "Time Left")) << lines[23];
  const int cursor = door.CursorRow();
  ASSERT_GE(cursor, 0);
  ASSERT_LT(cursor, 24);
  EXPECT_TRUE(Has(lines[static_cast<size_t>(cursor)], "Care to view")) << "the prompt is where the cursor is";
  for (const std::string& line : lines) EXPECT_FALSE(Has(line, "smaller than")) << line;

  // HOME shows the key help in place, both rows.
  door.tmux.Run("send-keys Home");
  const std::vector<std::string> help =
      door.tmux.PaneLinesWhen([](const std::string& pane) { return Has(pane, "[F10] Chat Mode"); });
  ASSERT_EQ(help.size(), 24u);
  EXPECT_TRUE(Has(help[22], "[F6] Take 5 Minutes")) << help[22];
  EXPECT_TRUE(Has(help[23], "[F10] Chat Mode") && Has(help[23], "[ESC] End Chat")) << help[23];
}

// Alt+D: the notice stays above the shell's first output, and the door comes back after
// it; on a terminal with an alternate screen and on one without (vt100).
TEST(TmuxDoor, TheShellStartsBelowItsNotice) {
  for (const char* term : {"", "TERM=vt100"}) {
    SCOPED_TRACE(*term ? term : "tmux's own terminal type");
    TmuxDoor door;
    if (!door.Start(std::string(term) + " COMSPEC=/bin/sh PS1=shell\\>\\ ")) GTEST_SKIP() << "tmux or skrib is missing";
    door.tmux.WaitFor("Care to view");
    door.tmux.Run("send-keys M-d");
    const std::vector<std::string> lines =
        door.tmux.PaneLinesWhen([](const std::string& pane) { return Has(pane, "shell>"); });
    size_t notice = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
      if (Has(lines[i], "Type EXIT to return to the door.....")) notice = i;
    ASSERT_LT(notice + 1, lines.size()) << door.tmux.Run("capture-pane -p");
    EXPECT_EQ(lines[notice + 1].rfind("shell>", 0), 0u) << "the shell's prompt right below the notice";
    for (size_t i = notice + 2; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "nothing of the picture below";

    door.tmux.Run("send-keys exit Enter");
    const std::vector<std::string> back = door.tmux.PaneLinesWhen(
        [](const std::string& pane) { return Has(pane, "Care to view") && Has(pane, "Time Left"); });
    if (!*term) EXPECT_EQ(door.tmux.Run("display-message -p '#{alternate_on}'"), "1\n") << "the door draws again";
    ASSERT_EQ(back.size(), 24u);
    EXPECT_TRUE(Has(back[23], "Time Left")) << back[23];
  }
}

}  // namespace
