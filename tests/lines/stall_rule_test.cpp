// A socket or pipe caller that takes nothing while the door's output waits is given up
// on after the line's stall period: the carrier drops, CTS comes back and output is
// dropped, so the door's sends end at once and its next prompt ends the door. A caller
// that takes anything at all within the period is kept; a tty line keeps waiting.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "host/lines/line_config.h"
#include "host/lines/stream_line.h"
#include "sim_machine.h"

namespace {

constexpr int64_t kSecond = 1'000'000;

host::LineConfig Config(const std::string& text) {
  host::LineConfig config;
  std::string error;
  EXPECT_TRUE(host::ParseLineConfig(text, config, error)) << error;
  return config;
}

struct SocketLine : host::StreamLine {
  explicit SocketLine(const host::LineConfig& config) : StreamLine(config) {}
  SocketLine() : StreamLine("tty-like", false) {}  // made without a config, as a tty line is
  void Begin(host::Host& host, int fd) { Start(host, fd, fd, false); }
  // The next poll looks at the descriptor, as the first one after a wait does.
  void Look() {
    Flush();
    Poll();
  }
};

// A connected pair whose buffers are small, so that output fills them soon.
struct Pair {
  int door = -1, caller = -1;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) ADD_FAILURE() << "no socket pair";
    door = fds[0];
    caller = fds[1];
    const int small = 4096;
    ::setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  ~Pair() {
    ::close(door);
    ::close(caller);
  }
  size_t Drain() const {
    size_t total = 0;
    char buf[65536];
    for (ssize_t n; (n = ::recv(caller, buf, sizeof buf, MSG_DONTWAIT)) > 0;) total += static_cast<size_t>(n);
    return total;
  }
};

// Writes until the line holds its output back (CTS low); the bytes written.
size_t FillUntilHeld(SocketLine& line) {
  size_t written = 0;
  while (line.CanWrite() && written < 10'000'000) {
    line.Write('x');
    ++written;
  }
  line.Look();
  return written;
}

TEST(StallRule, ACallerThatTakesNothingIsGivenUpOnAfterTheStallPeriod) {
  skribtest::SimMachine m;
  Pair pair;
  SocketLine line(Config("fd:3,stall=5"));
  line.Begin(m.sim, pair.door);
  const size_t written = FillUntilHeld(line);
  ASSERT_FALSE(line.Status().cts);
  ASSERT_TRUE(line.Status().dcd);

  m.sim.Advance(4 * kSecond);
  line.Look();
  EXPECT_FALSE(line.Stalled());
  EXPECT_FALSE(line.Status().cts);
  EXPECT_TRUE(line.Status().dcd);

  m.sim.Advance(kSecond + 100'000);
  line.Look();
  EXPECT_TRUE(line.Stalled());
  const host::ModemStatus s = line.Status();
  EXPECT_FALSE(s.dcd);  // carrier lost
  EXPECT_TRUE(s.cts);   // the door's sends complete at once
  EXPECT_TRUE(line.CanWrite());
  ASSERT_EQ(m.sim.diagnostics.size(), 1u);
  EXPECT_NE(m.sim.diagnostics[0].find("took nothing for 5 seconds"), std::string::npos);

  // What waited in the line's buffer is dropped, and so is everything after it: the
  // caller finds only what the socket had taken before.
  for (int i = 0; i < 100'000; ++i) line.Write('y');
  line.Flush();
  const size_t taken = pair.Drain();
  EXPECT_LT(taken, written);
  EXPECT_EQ(pair.Drain(), 0u);
  line.Look();
  EXPECT_EQ(pair.Drain(), 0u);
  EXPECT_FALSE(line.Status().dcd);
}

// Only a period without any progress counts: a caller that takes a little now and then
// is slow, not gone.
TEST(StallRule, ACallerThatKeepsTakingIsKeptPastThePeriod) {
  skribtest::SimMachine m;
  Pair pair;
  SocketLine line(Config("fd:3,stall=60"));
  line.Begin(m.sim, pair.door);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    FillUntilHeld(line);
    ASSERT_FALSE(line.Status().cts);
    m.sim.Advance(50 * kSecond);
    line.Look();
    ASSERT_FALSE(line.Stalled());
    EXPECT_GT(pair.Drain(), 0u);  // the caller reads at last
    line.Look();
  }
  EXPECT_TRUE(line.Status().dcd);
  EXPECT_TRUE(m.sim.diagnostics.empty());
}

TEST(StallRule, ALineMadeWithoutAStallPeriodWaitsForGood) {
  skribtest::SimMachine m;
  Pair pair;
  SocketLine line;
  line.Begin(m.sim, pair.door);
  FillUntilHeld(line);
  for (int i = 0; i < 5; ++i) {
    m.sim.Advance(10 * 60 * kSecond);
    line.Look();
  }
  EXPECT_FALSE(line.Stalled());
  EXPECT_FALSE(line.Status().cts);
  EXPECT_TRUE(line.Status().dcd);
  ::shutdown(pair.caller, SHUT_RDWR);  // or the line's last flush waits its full time
}

TEST(StallRule, TheConfigSetsThePeriodForSocketsAndPipesOnly) {
  const struct {
    const char* text;
    int seconds;  // 0: refused
  } rows[] = {
      {"tcp:127.0.0.1:23", 60},         {"tcp:127.0.0.1:23,stall=2", 2}, {"listen:2323,telnet,stall=30", 30},
      {"fd:3,stall=3600", 3600},        {"stdio,stall=1", 1},            {"unix:/run/n1.sock,stall=90", 90},
      {"tty:/dev/ttyS0,stall=5", 0},    {"stdio,stall=0", 0},            {"stdio,stall=3601", 0},
      {"stdio,stall=", 0},              {"stdio,stall=5s", 0},           {"stdio,stall=-1", 0},
      {"stdio,stall=99999999999999", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    host::LineConfig config;
    std::string error;
    const bool ok = host::ParseLineConfig(row.text, config, error);
    EXPECT_EQ(ok, row.seconds != 0) << error;
    if (ok) EXPECT_EQ(config.stallSeconds, row.seconds);
    else EXPECT_FALSE(error.empty());
  }
  host::LineConfig tty = Config("tty:/dev/ttyS0");
  EXPECT_EQ(tty.stallSeconds, host::kDefaultStallSeconds);  // read only by socket and pipe lines
}

}  // namespace
