// The console demo in a real terminal emulator: tmux, driven from outside like a sysop's
// keyboard. Skipped where tmux is not installed.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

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

}  // namespace
