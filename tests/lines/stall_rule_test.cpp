// A socket or pipe caller that takes nothing while the door's output waits is given up
// on after the line's stall period: the carrier drops, CTS comes back and output is
// dropped, so the door's sends end at once and its next prompt ends the door. A caller
// that takes anything at all within the period is kept; a tty line keeps waiting.
// On a telnet line the answers to the caller's own commands wait with the door's output
// and within the same cap, but taking them is not taking: a caller that only negotiates
// is given up on as one that reads nothing. Its commands are decoded at the door's rate.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

constexpr char kIac = '\xFF', kDont = '\xFE', kDo = '\xFD';

std::string EchoToggles(size_t bytes) {
  std::string storm;
  while (storm.size() < bytes) storm += {kIac, kDont, 1, kIac, kDo, 1};
  return storm;
}

// What the caller's end can send now, up to `bytes`.
size_t SendSome(int fd, const std::string& bytes) {
  const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// The caller takes up to `max` bytes: how many of them were the door's own ('x').
struct Taken {
  size_t bytes = 0, doorBytes = 0;
};
Taken TakeSome(int fd, size_t max) {
  Taken t;
  char buf[65536];
  const ssize_t n = ::recv(fd, buf, std::min(max, sizeof buf), MSG_DONTWAIT);
  for (ssize_t i = 0; i < n; ++i) t.doorBytes += buf[i] == 'x';
  t.bytes = n > 0 ? static_cast<size_t>(n) : 0;
  return t;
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
  const struct {
    const char* line;
    size_t commandBytes;  // echo toggles the caller sends each round
  } rows[] = {
      {"fd:3,stall=60", 0},
      {"fd:3,telnet,stall=60", 0},
      {"fd:3,telnet,stall=60", 600},  // negotiating as well, but taking the door's bytes
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.line) + " " + std::to_string(row.commandBytes));
    skribtest::SimMachine m;
    Pair pair;
    SocketLine line(Config(row.line));
    line.Begin(m.sim, pair.door);
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(round);
      FillUntilHeld(line);
      ASSERT_FALSE(line.Status().cts);
      if (row.commandBytes > 0) SendSome(pair.caller, EchoToggles(row.commandBytes));
      m.sim.Advance(50 * kSecond);
      line.Look();
      ASSERT_FALSE(line.Stalled());
      EXPECT_GT(pair.Drain(), 0u);  // the caller reads at last
      line.Look();
    }
    EXPECT_TRUE(line.Status().dcd);
    EXPECT_TRUE(m.sim.diagnostics.empty());
  }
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

host::LineSettings At38400() {
  host::LineSettings s;
  s.divisor = 3;
  s.rate = 38400;
  return s;
}

// The caller storms the line with echo toggles and reads a little every half second:
// the answers pile up to the line's cap and hold it, and what the caller reads is all
// answers. It is given up on a stall period after the hold began, not kept for ever by
// its own echo; meanwhile the line holds no more than its caps.
TEST(StallRule, ACallerThatTakesOnlyTheAnswersToItsCommandsIsGivenUpOn) {
  skribtest::SimMachine m;
  Pair pair;
  SocketLine line(Config("fd:3,telnet,stall=5"));
  line.Begin(m.sim, pair.door);
  line.SetFormat(At38400());
  const std::string storm = EchoToggles(60'000);
  size_t outputHeld = 0, inputHeld = 0;
  int64_t heldFrom = -1, lastTakenAt = -1, stalledAt = -1;
  for (int step = 0; step < 200 && stalledAt < 0; ++step) {
    SendSome(pair.caller, storm);
    if (TakeSome(pair.caller, 400).bytes > 0) lastTakenAt = m.sim.NowMicros();
    m.sim.Advance(kSecond / 2);
    line.Look();
    if (heldFrom < 0 && !line.Status().cts) heldFrom = m.sim.NowMicros();
    outputHeld = std::max(outputHeld, line.OutputHeld());
    inputHeld = std::max(inputHeld, line.InputHeld());
    if (line.Stalled()) stalledAt = m.sim.NowMicros();
  }
  ASSERT_GE(heldFrom, 0);
  ASSERT_GE(stalledAt, 0) << "never given up on";
  EXPECT_FALSE(line.Status().dcd);
  // Five seconds of output held, and now and then a moment when the caller's reading
  // made room.
  EXPECT_GE(stalledAt - heldFrom, 5 * kSecond - kSecond / 2);
  EXPECT_LE(stalledAt - heldFrom, 15 * kSecond);
  EXPECT_GT(lastTakenAt, stalledAt - kSecond);  // it was reading to the end
  EXPECT_LE(outputHeld, 8192u);
  EXPECT_LE(inputHeld, 64u * 1024u);
}

// A caller that reads every answer at once is never held, so the stall rule has nothing
// to count; its commands cost the door no more than data would: they are decoded at the
// door's rate (3840 characters a second at 38400 bit/s) after a first burst. Data needs
// no such wait.
TEST(StallRule, TelnetCommandsAreDecodedAtTheDoorsRate) {
  skribtest::SimMachine m;
  Pair pair;
  SocketLine line(Config("fd:3,telnet,stall=5"));
  line.Begin(m.sim, pair.door);
  line.SetFormat(At38400());
  (void)TakeSome(pair.caller, 100);  // the greeting
  const std::string storm = EchoToggles(200'000);
  size_t sent = 0, answers = 0;
  const int64_t begin = m.sim.NowMicros();
  for (int step = 0; step < 40; ++step) {
    sent += SendSome(pair.caller, storm.substr(0, 20'000));
    m.sim.Advance(kSecond / 10);
    line.Look();
    answers += TakeSome(pair.caller, 65536).bytes;
  }
  const double seconds = static_cast<double>(m.sim.NowMicros() - begin) / kSecond;
  EXPECT_GT(sent, 100'000u);
  EXPECT_GT(answers, 3840u);  // it does answer, past the first burst
  EXPECT_LE(static_cast<double>(answers), 4096 + 3840 * seconds + 6);
  EXPECT_FALSE(line.Stalled());
  EXPECT_LE(line.InputHeld(), 64u * 1024u);

  // Data behind no command is there at once, however much.
  Pair plain;
  SocketLine data(Config("fd:3,telnet,stall=5"));
  data.Begin(m.sim, plain.door);
  data.SetFormat(At38400());
  const std::string text(30'000, 'a');
  ASSERT_EQ(SendSome(plain.caller, text), text.size());
  for (int look = 0; look < 20 && data.Available() < text.size(); ++look) data.Look();  // a block a look
  EXPECT_EQ(data.Available(), text.size());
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
