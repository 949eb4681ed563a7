// Sending with CTS and XON/XOFF, and the receive ring, on the simulated host's clock.
#include <gtest/gtest.h>

#include <string>

#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "host/lines/sim_line.h"
#include "pc/machine.h"
#include "sim_machine.h"

namespace {

constexpr char kXoff = 19;
constexpr char kXon = 17;

struct Call {
  skribtest::SimMachine m;
  host::SimLine caller{m.sim};
  Call() {
    host::AttachLine(1, &caller);
    DoorState.ComPort = 1;
    DoorState.BaudRate = 38400;
    OpenPort(1);
    SetPortParameters(38400, 8, 0, 1);
  }
  // Let the caller's bytes reach the ring (they arrive at the line's rate).
  void Pump() {
    for (int i = 0; i < 100000 && caller.PendingToDoor() > 0; ++i) {
      m.sim.Advance(host::Millis(1));
      (void)PortByteWaiting();
    }
  }
  std::string Drain() {
    std::string got;
    while (PortByteWaiting()) got.push_back(static_cast<char>(PortReadByte()));
    return got;
  }
};

double SecondsSince(const host::SimHost& sim, int64_t start) { return (sim.Now() - start) / 1e6; }

TEST(FlowControl, XoffAndXonAreNotStoredAndASendWaitsBetweenThem) {
  Call c;
  c.caller.CallerSends(std::string(1, kXoff));
  EXPECT_FALSE(PortByteWaiting());
  EXPECT_TRUE(XoffHeld);
  const int64_t start = c.m.sim.Now();
  c.caller.CallerSendsAt(start + host::Seconds(5), std::string(1, kXon));
  PortSendByte('x');
  EXPECT_EQ(c.caller.Received(), "x");
  EXPECT_NEAR(SecondsSince(c.m.sim, start), 5.0, 0.1);
  EXPECT_FALSE(XoffHeld);
  EXPECT_FALSE(PortByteWaiting());
}

TEST(FlowControl, AnyOtherByteReleasesTheHoldAndIsStored) {
  Call c;
  c.caller.CallerSends(std::string(1, kXoff));
  (void)PortByteWaiting();
  const int64_t start = c.m.sim.Now();
  c.caller.CallerSendsAt(start + host::Seconds(2), "A");
  PortSendByte('z');
  EXPECT_EQ(c.caller.Received(), "z");
  EXPECT_NEAR(SecondsSince(c.m.sim, start), 2.0, 0.1);
  EXPECT_EQ(c.Drain(), "A");
}

TEST(FlowControl, XoffHoldsOnlyWhileTheCarrierIsUp) {
  Call c;
  c.caller.CallerSends(std::string(1, kXoff));
  (void)PortByteWaiting();
  const int64_t start = c.m.sim.Now();
  c.caller.HangUpAt(start + host::Seconds(3));
  PortSendByte('k');
  EXPECT_EQ(c.caller.Received(), "k");  // still sent when the carrier drops
  EXPECT_NEAR(SecondsSince(c.m.sim, start), 3.0, 0.1);
}

TEST(FlowControl, AnXoffWithoutXonIsLetGoWhenTheBudgetIsSpent) {
  Call c;
  c.caller.CallerSends(std::string(1, kXoff));
  (void)PortByteWaiting();
  const int64_t start = c.m.sim.Now();
  PortSendByte('y');
  EXPECT_EQ(c.caller.Received(), "y");
  EXPECT_NEAR(SecondsSince(c.m.sim, start), 2160 * 0.0549254, 0.5);  // about 119 s
  EXPECT_FALSE(XoffHeld);
  PortSendByte('w');  // the hold is gone: the next byte goes at once
  EXPECT_EQ(c.caller.Received(), "yw");
}

TEST(FlowControl, CtsLowDropsTheByteAfterTheBudget) {
  Call c;
  c.caller.SetCts(false);
  int64_t start = c.m.sim.Now();
  PortSendByte('a');
  EXPECT_EQ(c.caller.Received(), "");
  EXPECT_NEAR(SecondsSince(c.m.sim, start), 118.6, 0.5);
  // The next byte has a fresh budget; CTS coming back mid-wait lets it through.
  start = c.m.sim.Now();
  c.m.sim.At(start + host::Seconds(30), [&] { c.caller.SetCts(true); });
  PortSendByte('b');
  EXPECT_EQ(c.caller.Received(), "b");
  EXPECT_NEAR(SecondsSince(c.m.sim, start), 30.0, 0.1);
}

TEST(FlowControl, BudgetIsSharedBetweenTheWaits) {
  // 60 s waiting for CTS, then a transmitter that never frees: about 59 s are left.
  Call c;
  c.caller.SetCts(false);
  const int64_t start = c.m.sim.Now();
  c.m.sim.At(start + host::Seconds(60), [&] {
    c.caller.SetCts(true);
    c.caller.SetTransmitBlocked(true);
  });
  PortSendByte('q');
  EXPECT_EQ(c.caller.Received(), "");
  EXPECT_NEAR(SecondsSince(c.m.sim, start), 118.6, 0.5);
}

TEST(FlowControl, AFullRingKeepsWhatItHolds) {
  Call c;
  std::string sent;
  for (int i = 0; i < 1023; ++i) sent.push_back(static_cast<char>('a' + i % 26));
  c.caller.CallerSends(sent);
  c.Pump();
  EXPECT_EQ((RxTail - RxHead + kRxBufferSize) % kRxBufferSize, 1023);
  c.caller.CallerSends("!");  // the 1024th unread byte
  c.Pump();
  EXPECT_EQ((RxTail - RxHead + kRxBufferSize) % kRxBufferSize, 1023);
  EXPECT_EQ(PortReadByte(), 'a');  // room for one again
  c.caller.CallerSends("#");
  c.Pump();
  EXPECT_EQ(c.Drain(), sent.substr(1) + "#");
}

size_t RingCount() { return static_cast<size_t>((RxTail - RxHead + kRxBufferSize) % kRxBufferSize); }

TEST(FlowControl, BytesArriveAtTheLineRate) {
  // At 2400 bit/s a character takes 1/240 s: a FIFO's worth that waited arrives at once,
  // then one character time apart; what has not arrived yet waits on the line, unlost.
  Call c;
  SetPortRate(2400);
  c.m.sim.Advance(host::Seconds(1));
  c.caller.CallerSends(std::string(200, 'r'));
  (void)PortByteWaiting();
  EXPECT_EQ(RingCount(), 16u);
  c.m.sim.Advance(host::Millis(50));  // 12 character times (one poll adds its own creep)
  (void)PortByteWaiting();
  EXPECT_GE(RingCount(), 16u + 12u);
  EXPECT_LE(RingCount(), 16u + 16u);
  c.Pump();
  EXPECT_EQ(c.Drain(), std::string(200, 'r'));
}

TEST(FlowControl, RingIndicesWrap) {
  Call c;
  std::string all;
  for (int round = 0; round < 5; ++round) {
    const std::string chunk(300, static_cast<char>('A' + round));
    c.caller.CallerSends(chunk);
    c.Pump();
    all += c.Drain();
  }
  EXPECT_EQ(all.size(), 1500u);
  EXPECT_EQ(all.substr(1200), std::string(300, 'E'));
  EXPECT_EQ(RxHead, 1500 % kRxBufferSize);
}

}  // namespace
