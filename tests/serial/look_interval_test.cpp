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
  explicit Machine(int lookInterval, bool quickTransmit = true, bool skipIdlePolls = true) {
    m.sim.lookInterval = lookInterval;
    m.sim.quickTransmit = quickTransmit;
    m.sim.skipIdlePolls = skipIdlePolls;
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
  int overruns = 0;          // bytes written past the room the line gave
  int clockReads = 0;        // looks at the host's clock (not compared by ==)
  bool operator==(const Outcome& o) const {
    return received == o.received && ring == o.ring && reads == o.reads && endMicros == o.endMicros &&
           overruns == o.overruns;
  }
};

struct SessionOptions {
  int lookInterval = 1;
  bool traced = false;        // every access to the chip, nothing answered by the bus
  bool quickTransmit = true;  // THR writes with room on the line skip the register work
  size_t room = 0;            // the line takes this much after each look (0: a burst's worth)
  bool skipIdlePolls = true;  // the driver's wait loops skip to the next look
  bool xoff = false;          // the caller holds the door with XOFF twice, once past its budget
};

// A call with flow control, a blocked line, input and a hang-up, with the registers read
// as the driver goes; run with the bus answering published reads, or (traced) without.
Outcome Session(const SessionOptions& options) {
  Machine c(options.lookInterval, options.quickTransmit, options.skipIdlePolls);
  c.caller.LimitRoom(options.room);
  const bool traced = options.traced;
  c.OpenCall();
  if (traced) pc::StartPortTrace();
  const int64_t t0 = c.m.sim.Now();
  c.caller.CallerSendsAt(t0 + host::Millis(50), "hello");
  c.m.sim.At(t0 + host::Millis(100), [&] { c.caller.SetCts(false); });
  c.m.sim.At(t0 + host::Seconds(2), [&] { c.caller.SetCts(true); });
  c.m.sim.At(t0 + host::Seconds(3), [&] { c.caller.SetTransmitBlocked(true); });
  c.m.sim.At(t0 + host::Seconds(4), [&] { c.caller.SetTransmitBlocked(false); });
  if (options.xoff) {
    c.caller.CallerSendsAt(t0 + host::Millis(4500), "\x13");
    c.caller.CallerSendsAt(t0 + host::Millis(5200), "\x11");
    c.caller.CallerSendsAt(t0 + host::Millis(5300), "\x13");  // never let go: the budget ends it
  }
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
  o.overruns = c.caller.overruns;
  o.clockReads = c.m.sim.clockReads;
  return o;
}


TEST(LookInterval, PublishedReadsAnswerAsTheChipDoes) {
  for (const int interval : {1, 7, 128, 512}) {
    for (const size_t room : {size_t{0}, size_t{3}}) {
      SCOPED_TRACE(testing::Message() << "interval " << interval << ", room " << room);
      SessionOptions options;
      options.lookInterval = interval;
      options.room = room;
      const Outcome published = Session(options);
      options.traced = true;  // a trace sends every access to the chip
      const Outcome chip = Session(options);
      EXPECT_EQ(published, chip);
      EXPECT_EQ(published.ring, "hello");
      EXPECT_EQ(published.received.size(), 600u);
      EXPECT_EQ(published.overruns, 0);
    }
  }
}

// The quick THR write (into the transmit FIFO, counted against the line's room) against
// every write taking the chip's full path: at the real host's look interval, where the
// room the line gave must last until the next look, and on lines with little room.
TEST(LookInterval, QuickTransmitAnswersAsTheFullPath) {
  for (const int interval : {1, 512}) {
    for (const size_t room : {size_t{0}, size_t{2}, size_t{3}, size_t{17}}) {
      SCOPED_TRACE(testing::Message() << "interval " << interval << ", room " << room);
      SessionOptions options;
      options.lookInterval = interval;
      options.room = room;
      const Outcome quick = Session(options);
      options.quickTransmit = false;
      const Outcome full = Session(options);
      EXPECT_EQ(quick.received, full.received);
      EXPECT_EQ(quick.ring, full.ring);
      EXPECT_EQ(quick.reads, full.reads);
      EXPECT_EQ(quick.overruns, 0);
      EXPECT_EQ(full.overruns, 0);
      EXPECT_EQ(quick.received.size(), 600u);
      // The FIFO hands its bytes to the line sixteen at a time, which moves the simulated
      // clock's creep between reads a little; what the caller and the door see is the same.
      EXPECT_NEAR(static_cast<double>(quick.endMicros), static_cast<double>(full.endMicros), 1e5);
    }
  }
}

// The wait loops' skip to the next look against every repeat read made: the same bytes,
// the same answers, the same simulated time and the same number of looks at the clock,
// through CTS held low, a blocked line and a caller's XOFF (one released, one that holds
// until the send budget runs out).
TEST(LookInterval, SkippedPollsAnswerAsEveryReadMade) {
  for (const int interval : {1, 7, 128, 512}) {
    for (const size_t room : {size_t{0}, size_t{3}}) {
      int64_t freeEnd = 0;  // the end without XOFF
      for (const bool xoff : {false, true}) {
        SCOPED_TRACE(testing::Message() << "interval " << interval << ", room " << room << ", xoff " << xoff);
        SessionOptions options;
        options.lookInterval = interval;
        options.room = room;
        options.xoff = xoff;
        const Outcome skipped = Session(options);
        options.skipIdlePolls = false;
        const Outcome every = Session(options);
        EXPECT_EQ(skipped, every);
        EXPECT_EQ(skipped.clockReads, every.clockReads);
        EXPECT_EQ(skipped.received.size(), 600u);
        EXPECT_EQ(skipped.ring, "hello");
        if (!xoff) freeEnd = skipped.endMicros;
        else EXPECT_GT(skipped.endMicros - freeEnd, host::Seconds(100));  // the held XOFF spent its budget
      }
    }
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
