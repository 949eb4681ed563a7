// A machine that looks at the clock and the lines only every so many entries (as on the
// real host) must show the door what a machine looking on every entry shows, in time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "host/lines/sim_line.h"
#include "pc/cpu.h"
#include "pc/io_bus.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "sim_machine.h"

namespace {

constexpr uint16_t kCom1 = 0x3F8;

struct Machine {
  skribtest::SimMachine m;
  host::SimLine caller{m.sim};
  explicit Machine(int lookInterval) {
    m.sim.lookInterval = lookInterval;
    pc::PowerOn(m.sim);  // the interval is the host's answer at power-on
    host::AttachLine(1, &caller);
  }
  void OpenCall() {
    DoorState.ComPort = 1;
    DoorState.BaudRate = 38400;
    OpenPort(1);
    SetPortParameters(38400, 8, 0, 1);
  }
};

struct Outcome {
  std::string received;      // what the caller got
  std::string ring;          // what reached the door
  std::vector<int> reads;    // register reads along the way
  int64_t endMicros = 0;
  bool operator==(const Outcome&) const = default;
};

// A call with flow control, a blocked line, input and a hang-up, with the registers read
// as the driver goes; run with the bus answering published reads, or (traced) without.
Outcome Session(int lookInterval, bool traced) {
  Machine c(lookInterval);
  c.OpenCall();
  if (traced) pc::StartPortTrace();
  const int64_t t0 = c.m.sim.Now();
  c.caller.CallerSendsAt(t0 + host::Millis(50), "hello");
  c.m.sim.At(t0 + host::Millis(100), [&] { c.caller.SetCts(false); });
  c.m.sim.At(t0 + host::Seconds(2), [&] { c.caller.SetCts(true); });
  c.m.sim.At(t0 + host::Seconds(3), [&] { c.caller.SetTransmitBlocked(true); });
  c.m.sim.At(t0 + host::Seconds(4), [&] { c.caller.SetTransmitBlocked(false); });
  Outcome o;
  for (int i = 0; i < 600; ++i) {
    PortSendByte(static_cast<uint8_t>(i));
    if (i % 25 == 0) {
      for (uint16_t reg = 1; reg <= 7; ++reg) o.reads.push_back(pc::In(static_cast<uint16_t>(kCom1 + reg)));
      o.reads.push_back(PortByteWaiting());
    }
    if (i % 100 == 0) c.m.sim.Advance(host::Millis(900));
  }
  c.caller.SetCarrier(false);
  for (int i = 0; i < 3; ++i) o.reads.push_back(pc::In(kCom1 + 6));  // the delta once, then not
  o.reads.push_back(CarrierPresent());
  while (PortByteWaiting()) o.ring.push_back(static_cast<char>(PortReadByte()));
  if (traced) (void)pc::StopPortTrace();
  pc::PrepareToWait();  // output still on its way goes out when the door waits
  o.received = c.caller.Received();
  o.endMicros = c.m.sim.Now();
  return o;
}

TEST(LookInterval, PublishedReadsAnswerAsTheChipDoes) {
  for (const int interval : {1, 7, 128}) {
    SCOPED_TRACE(interval);
    const Outcome published = Session(interval, false);
    const Outcome chip = Session(interval, true);  // a trace sends every access to the chip
    EXPECT_EQ(published, chip);
    EXPECT_EQ(published.ring, "hello");
    EXPECT_EQ(published.received.size(), 600u);
  }
}

TEST(LookInterval, TheFirstEntryAfterAWaitLooks) {
  Machine c(1000);
  c.OpenCall();
  pc::PrepareToWait();
  (void)pc::PeekW(pc::kBiosDataSegment, pc::kBdaTimerTicks);  // the look after the wait
  c.m.sim.Advance(host::Seconds(1));
  c.caller.CallerSends("x");
  const uint16_t stale = pc::PeekW(pc::kBiosDataSegment, pc::kBdaTimerTicks);
  EXPECT_FALSE(PortByteWaiting());  // between looks the machine answers from what it saw
  pc::PrepareToWait();
  EXPECT_TRUE(PortByteWaiting());
  EXPECT_EQ(PortReadByte(), 'x');
  EXPECT_EQ(pc::PeekW(pc::kBiosDataSegment, pc::kBdaTimerTicks), static_cast<uint16_t>(stale + 18));
}

TEST(LookInterval, ABusyDoorSeesInputWithinOneInterval) {
  Machine c(64);
  c.OpenCall();
  c.caller.CallerSends("y");
  int entries = 0;
  while (!PortByteWaiting() && entries < 1000) ++entries;
  EXPECT_LT(entries, 64);
  EXPECT_EQ(PortReadByte(), 'y');
}

int handled = 0;
void ThrEmptyHandler() {
  ++handled;
  (void)pc::In(kCom1 + 2);  // IIR: reading it clears the THRE source
  pc::Out(0x20, 0x20);
}

TEST(LookInterval, AnInterruptAWriteRaisesRunsAtOnce) {
  Machine c(1000);
  handled = 0;
  pc::SetVector(0x0C, &ThrEmptyHandler);
  pc::Out(0x21, pc::In(0x21) & static_cast<uint8_t>(~0x10));  // IRQ 4 unmasked
  pc::Out(kCom1 + 4, 0x08);                                    // OUT2
  pc::Out(kCom1 + 1, 0x02);  // THRE interrupts on, with THR empty: raised at once
  EXPECT_EQ(handled, 1);
  for (const char byte : std::string("zw")) pc::Out(kCom1, static_cast<uint8_t>(byte));  // each leaves at once: THRE again
  EXPECT_EQ(handled, 3);
  EXPECT_EQ(c.caller.Received(), "zw");

  // Masked at the controller, no handler runs and no look follows; each byte still
  // raises the request, to be served once the line is unmasked.
  pc::Out(0x21, pc::In(0x21) | 0x10);
  for (const char byte : std::string("ab")) {
    pc::Out(kCom1, static_cast<uint8_t>(byte));
    EXPECT_EQ(pc::In(0x20) & 0x10, 0x10);  // IRR: IRQ 4 requested
    EXPECT_EQ(pc::In(kCom1 + 2) & 0x0F, 0x02);  // THRE; the read clears the source
    EXPECT_EQ(pc::In(0x20) & 0x10, 0x00);
  }
  EXPECT_EQ(handled, 3);
}

}  // namespace
