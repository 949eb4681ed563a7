// The ANSI probe and the timed read, on the simulated host's clock.
#include <gtest/gtest.h>

#include <string>

#include "door/console/ansi_detect.h"
#include "door/platform/multitasker.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "host/lines/sim_line.h"
#include "pc/machine.h"
#include "sim_machine.h"

namespace {

// Runs the door's ANSI detection and timed read against a scripted caller on COM1. Both calls
// block, so a test mostly books the caller's bytes or hang-up ahead, then checks the result, the
// simulated time that passed and what is left in the port. Call sets up the machine, line and door
// state of a remote caller. The probe asks for the cursor position, then rubs out four characters,
// one for each byte of the request, for terminals that show it as text.
const std::string kProbe = "\x1B[6n\b \b\b \b\b \b\b \b";

// The caller is built on m.sim, so m must stay declared before it.
struct Call {
  skribtest::SimMachine m;
  host::SimLine caller{m.sim};
  explicit Call(int32_t rate) {
    host::AttachLine(1, &caller);
    DoorState.ComPort = 1;
    DoorState.BaudRate = rate;
    OpenPort(1);
    SetPortParameters(rate, 8, 0, 1);
  }
  int64_t Ticks() { return pc::TicksForMicros(m.sim.Now()); }
};

TEST(DetectAnsi, LocalIsAnsiAndSendsNothing) {
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  DoorState.BaudRate = 0;
  const int64_t start = m.sim.Now();
  EXPECT_TRUE(DetectAnsi());
  EXPECT_EQ(caller.Received(), "");
  EXPECT_LT(m.sim.Now() - start, host::Millis(100));
}

// The limits count 18 ticks to the second: 108 is six seconds for 300 and 1200, 54 is three
// seconds for 2400 and 38400.
TEST(DetectAnsi, SilentTerminalTimesOutByRate) {
  const struct {
    int32_t rate;
    int ticks;
  } rows[] = {{300, 108}, {1200, 108}, {2400, 54}, {38400, 54}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rate);
    Call c(row.rate);
    EXPECT_FALSE(DetectAnsi());
    EXPECT_EQ(c.caller.Received(), kProbe);
    // Counted from the end of the probe.
    EXPECT_NEAR(c.Ticks() - pc::TicksForMicros(c.caller.lastWriteMicros), row.ticks, 1);
  }
}

TEST(DetectAnsi, CursorPositionReportIsDroppedAfterASecondsSilence) {
  Call c(38400);
  const int64_t answerAt = c.m.sim.Now() + host::Millis(300);
  c.caller.CallerSendsAt(answerAt, "\x1B[24;80R");
  EXPECT_TRUE(DetectAnsi());
  // One ReadByteTimed(1) of 18 ticks after the report's last byte (the simulated clock
  // creeps a little while the door takes the eight bytes).
  const int64_t after = c.Ticks() - pc::TicksForMicros(answerAt);
  EXPECT_GE(after, 18);
  EXPECT_LE(after, 30);
  EXPECT_FALSE(PortByteWaiting());
  EXPECT_EQ(c.caller.Received(), kProbe);
}

TEST(DetectAnsi, ASlowReportIsDroppedByteByByte) {
  Call c(2400);
  const int64_t t = c.m.sim.Now();
  const std::string report = "\x1B[2;1R";
  // The six bytes come at 500, 1300 and so on to 4500 ms. Each 800 ms gap is shorter than the
  // 18-tick silence, so the wait must start anew with each byte.
  for (size_t i = 0; i < report.size(); ++i) c.caller.CallerSendsAt(t + host::Millis(500 + 800 * i), report.substr(i, 1));
  c.caller.CallerSendsAt(t + host::Millis(500 + 800 * 6 + 1200), "y");  // more than a second later
  EXPECT_TRUE(DetectAnsi());
  c.m.sim.Advance(host::Seconds(1));
  ASSERT_TRUE(PortByteWaiting());
  EXPECT_EQ(PortReadByte(), 'y');
}

TEST(DetectAnsi, AKeyTypedDuringTheWaitMakesItPlainAndIsLost) {
  Call c(2400);
  c.caller.CallerSendsAt(c.m.sim.Now() + host::Millis(500), "x\x1B[1;1R");
  const int64_t start = c.m.sim.Now();
  EXPECT_FALSE(DetectAnsi());
  // The x comes at 500 ms and a silent wait lasts three seconds at this rate, so the first byte
  // alone decided.
  EXPECT_LT(c.m.sim.Now() - start, host::Seconds(1));
  std::string rest;
  while (PortByteWaiting()) rest.push_back(static_cast<char>(PortReadByte()));
  EXPECT_EQ(rest, "\x1B[1;1R");  // only the 'x' was taken
}

TEST(DetectAnsi, BytesWaitingBeforeTheCallNeverCountAsAnAnswer) {
  Call c(1200);
  c.caller.CallerSends("\x1B[5;5R");
  ASSERT_TRUE(PortByteWaiting());
  EXPECT_FALSE(DetectAnsi());
  // The full six seconds run, so the early report was thrown away and not matched.
  EXPECT_NEAR(c.Ticks() - pc::TicksForMicros(c.caller.lastWriteMicros), 108, 1);
  EXPECT_FALSE(PortByteWaiting());
}

TEST(DetectAnsi, CarrierLostDuringTheWaitEndsTheDoorQuietly) {
  Call c(9600);
  c.caller.HangUpAt(c.m.sim.Now() + host::Seconds(1));
  bool returned = false;
  // Losing the carrier ends the program inside DetectAnsi, so Run is needed around it to give the
  // exit code.
  EXPECT_EQ(c.m.Run([&] {
    DetectAnsi();
    returned = true;
  }),
            0);
  EXPECT_FALSE(returned);
}

TEST(ReadByteTimed, CountsEighteenTicksASecond) {
  const struct {
    uint16_t seconds;
    int ticks;
  } rows[] = {{1, 18}, {2, 36}, {10, 180}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seconds);
    Call c(38400);
    const int64_t start = c.Ticks();
    EXPECT_EQ(ReadByteTimed(row.seconds), -1);
    EXPECT_NEAR(c.Ticks() - start, row.ticks, 1);
  }
  Call c(38400);
  EXPECT_EQ(ReadByteTimed(0), -1);  // no time at all: the first tick ends it
  c.caller.CallerSends("\xFF");
  EXPECT_EQ(ReadByteTimed(1), 255);
  // A literal "\0" would convert to an empty string; the count makes it one NUL byte, whose 0 must
  // differ from the -1 for no byte.
  c.caller.CallerSendsAt(c.m.sim.Now() + host::Millis(700), std::string(1, '\0'));
  EXPECT_EQ(ReadByteTimed(1), 0);
}

TEST(ReadByteTimed, UnderAMultitaskerGivesItsSliceBackAndCountsTheSameTicks) {
  for (const int16_t kind : {0, 2}) {
    SCOPED_TRACE(kind);
    Call c(38400);
    DoorState.MultitaskerPresent = kind;
    MultitaskerKind = kind;
    const int waitsBefore = c.m.sim.waits;
    const int64_t start = c.Ticks();
    EXPECT_EQ(ReadByteTimed(2), -1);
    EXPECT_NEAR(c.Ticks() - start, 36, 1);
    if (kind == 0) EXPECT_EQ(c.m.sim.waits, waitsBefore);  // no multitasker: a plain spin
    else EXPECT_GE(c.m.sim.waits - waitsBefore, 35);       // a tick at most per wait
    const int64_t sentAt = c.m.sim.Now() + host::Millis(700);
    c.caller.CallerSendsAt(sentAt, "A");
    EXPECT_EQ(ReadByteTimed(1), 'A');
    EXPECT_LT(c.m.sim.Now() - sentAt, host::Millis(60));  // woken by the byte, within a tick
  }
}

}  // namespace
