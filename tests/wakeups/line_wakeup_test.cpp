// A caller's byte must end the door's wait as soon as it can be taken, not at the next
// timer tick: the line looks at its descriptor right after a wait, and the UART's paced
// reception shortens the wait to the moment its next character is due.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <cstdint>
#include <string>

#include "host/lines/sim_line.h"
#include "host/lines/stream_line.h"
#include "host/real/fd_waiter.h"
#include "host/real/wall_clock.h"
#include "pc/io_bus.h"
#include "pc/regs.h"
#include "pc/uart16550.h"
#include "sim_machine.h"

namespace {

using namespace pc;

constexpr uint16_t kBase = 0x3F8;
constexpr int64_t kTickMicros = 54925;

uint8_t R(uint16_t reg) { return In(static_cast<uint16_t>(kBase + reg)); }
void W(uint16_t reg, uint8_t v) { Out(static_cast<uint16_t>(kBase + reg), v); }

struct SocketLine : host::StreamLine {
  SocketLine() : StreamLine("socket", false) {}
  void Begin(host::Host& host, int fd) { Start(host, fd, fd, false); }
  // The machine polls the line on every port access.
  void Polls(int n) {
    for (int i = 0; i < n; ++i) Poll();
  }
};

TEST(LineWakeup, TheFirstPollAfterAFlushReadsTheDescriptor) {
  skribtest::SimMachine m;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  {
    SocketLine line;
    line.Begin(m.sim, fds[0]);
    line.Poll();  // starts the interval between looks
    ASSERT_EQ(::write(fds[1], "k", 1), 1);
    line.Flush();  // the door is about to wait
    line.Poll();   // it woke: the byte is taken at once
    EXPECT_EQ(line.Available(), 1u);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

// Output goes out in bursts: when the door waits or the buffer fills, not while it keeps
// writing; output the door has stopped adding to (it spins without waiting, as in a
// timed read) goes out after a while of polls without a byte.
TEST(LineWakeup, OutputWaitsForTheBurstToEnd) {
  skribtest::SimMachine m;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto pending = [&] {
    char buf[8192];
    const ssize_t n = ::recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  };
  {
    SocketLine line;
    line.Begin(m.sim, fds[0]);
    line.Write('a');
    line.Polls(8);  // the port accesses between two bytes of a burst
    EXPECT_EQ(pending(), "");
    line.Flush();
    EXPECT_EQ(pending(), "a");
    for (int i = 0; i < 4096; ++i) {  // a full buffer goes at once
      line.Write('f');
      line.Polls(8);
    }
    EXPECT_EQ(pending().size(), 4096u);
    line.Write('s');
    line.Polls(8);
    line.Write('t');
    line.Polls(8);
    EXPECT_EQ(pending(), "");
    line.Polls(200);  // the door spins without writing or waiting
    EXPECT_EQ(pending(), "st");
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(LineWakeup, AReleaseEndsWhenThePacedByteIsDue) {
  skribtest::SimMachine m;
  host::SimLine line{m.sim};
  host::AttachLine(1, &line);
  W(kUartLcr, kLcrDlab | 0x03);
  W(kUartDll, 48);  // 2400 bps: a character every 4.2 ms
  W(kUartDlm, 0);
  W(kUartLcr, 0x03);
  W(kUartFcr, 0xC1);
  EXPECT_EQ(ComUart(1).DueMicros(), INT64_MAX);  // nothing on the line
  line.CallerSends(std::string(40, 'q'));  // more than the FIFO and its reception credit
  (void)R(kUartLsr);
  W(kUartFcr, 0xC3);  // the FIFO emptied: room, but no credit left
  ASSERT_GT(line.PendingToDoor(), 0u);
  const int64_t due = ComUart(1).DueMicros();
  const int64_t before = m.sim.NowMicros();
  EXPECT_LT(due, before + kTickMicros / 4);  // one character time away, not a tick
  Regs r;
  r.ax = 0x1680;
  Intr(0x2F, r);
  EXPECT_LT(m.sim.NowMicros() - before, kTickMicros / 4);
  EXPECT_NE(R(kUartLsr) & kLsrDataReady, 0);
}

// The UART skips its poll of a settled line; input, a full output buffer (CTS) and a
// hang-up (DCD) must still reach its registers.
TEST(LineWakeup, ASettledLineStillDeliversInputAndModemChanges) {
  skribtest::SimMachine m;
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  {
    SocketLine line;
    line.Begin(m.sim, fds[0]);
    host::AttachLine(1, &line);
    W(kUartFcr, 0xC1);
    W(kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
    auto pollUntil = [&](auto done) {
      for (int i = 0; i < 100000 && !done(); ++i) (void)R(kUartScr);
      return done();
    };
    EXPECT_TRUE(pollUntil([] { return (R(kUartMsr) & (kMsrDcd | kMsrCts)) == (kMsrDcd | kMsrCts); }));
    for (int i = 0; i < 100; ++i) (void)R(kUartScr);  // settled now
    ASSERT_EQ(::write(fds[1], "hi", 2), 2);
    EXPECT_TRUE(pollUntil([] { return (R(kUartLsr) & kLsrDataReady) != 0; }));
    EXPECT_EQ(R(kUartRbr), 'h');
    EXPECT_EQ(R(kUartRbr), 'i');
    const int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    bool ctsDropped = false;  // while the door writes more than the buffer and the socket take
    for (int i = 0; i < 200000 && !ctsDropped; ++i) {
      W(kUartThr, 'o');
      ctsDropped = (R(kUartMsr) & kMsrCts) == 0;
    }
    EXPECT_TRUE(ctsDropped);
    ::close(fds[1]);
    fds[1] = -1;
    EXPECT_TRUE(pollUntil([] { return (R(kUartMsr) & kMsrDcd) == 0; }));
    host::DetachLine(&line);
  }
  ::close(fds[0]);
  if (fds[1] >= 0) ::close(fds[1]);
}

// The real host's clock answers most questions from its last reading, but never with a
// time from before a wait or a sleep.
TEST(LineWakeup, TheHostClockReadsAfreshAfterABlock) {
  host::WallClock clock;
  host::FdWaiter waiter;
  int64_t before = clock.Now();
  host::SleepMicros(2000);
  EXPECT_GE(clock.Now() - before, 2000);
  before = clock.Now();
  waiter.Wait(2000, -1);
  EXPECT_GE(clock.Now() - before, 2000);
  int64_t last = clock.Now();
  for (int i = 0; i < 100; ++i) {  // never backwards
    const int64_t now = clock.Now();
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
