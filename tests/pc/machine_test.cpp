// The BIOS tick count, the interrupt probes and IRQ delivery of the model.
#include <gtest/gtest.h>

#include "pc/cpu.h"
#include "pc/io_bus.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/regs.h"
#include "sim_machine.h"

namespace {

using skribtest::SimMachine;

TEST(Ticks, TickCountFollowsTheTimeOfDay) {
  struct Row {
    int h, m, s, hs;
    // The day's 0x1800B0 (1573040) ticks are spread evenly over 24 hours and the fraction is
    // dropped: one minute is 1573040 / 1440 = 1092.4, so 1092.
    uint32_t ticks;
  } rows[] = {
      {0, 0, 0, 0, 0},
      {0, 0, 1, 0, 18},             // 18.2 a second
      {0, 1, 0, 0, 1092},
      {1, 0, 0, 0, 65543},          // 0x1800B0 / 24
      {12, 0, 0, 0, 786520},
      {23, 59, 59, 99, 0x1800AF},   // the last tick of the day
  };
  for (const Row& r : rows) {
    SimMachine m;
    m.sim.SetClock(host::ClockAt(r.h, r.m, r.s, r.hs));
    pc::Sync();
    EXPECT_EQ(pc::PeekD(0x40, 0x6C), r.ticks) << r.h << ":" << r.m << ":" << r.s;
  }
}

TEST(Ticks, MidnightSetsTheOverflowFlagAndStartsAgain) {
  SimMachine m;
  m.sim.SetClock(host::ClockAt(23, 59, 59, 90));
  pc::Sync();
  EXPECT_EQ(pc::PeekB(0x40, 0x70), 0);
  // 23:59:59.90 plus 200 ms is 0.10 s past midnight, about 1.8 ticks into the new day, hence a
  // flag of 1 and a small count below.
  m.sim.Advance(host::Millis(200));
  pc::Sync();
  EXPECT_EQ(pc::PeekB(0x40, 0x70), 1);
  EXPECT_LT(pc::PeekD(0x40, 0x6C), 10u);
}

TEST(Probes, VersionAndDesqviewAnswersComeFromTheHost) {
  SimMachine m;
  m.sim.multitasker.dosMajor = 20;
  m.sim.multitasker.dosMinor = 30;
  pc::Regs r;
  r.set_ah(0x30);
  pc::Intr(0x21, r);
  EXPECT_EQ(r.al(), 20);
  EXPECT_EQ(r.ah(), 30);

  pc::Regs dv;
  dv.ax = 0x2B01;
  dv.cx = 0x4445;
  dv.dx = 0x5351;
  pc::Intr(0x21, dv);
  EXPECT_EQ(dv.al(), 0xFF);
  m.sim.multitasker.desqview = true;
  // The first answer overwrote AL, so AX is loaded again. CX and DX still have to hold the values
  // set for the first call.
  dv.ax = 0x2B01;
  pc::Intr(0x21, dv);
  EXPECT_NE(dv.al(), 0xFF);
}

TEST(Probes, CursorShapeThroughVideoBios) {
  SimMachine m;
  pc::Regs read;
  read.set_ah(0x03);
  pc::Intr(0x10, read);
  EXPECT_EQ(read.cx, 0x0607);
  pc::Regs set;
  set.set_ah(0x01);
  set.cx = 0x2000;
  pc::Intr(0x10, set);
  read.set_ah(0x03);
  pc::Intr(0x10, read);
  EXPECT_EQ(read.cx, 0x2000);
}

TEST(Probes, ReleaseWaitsForTheNextTick) {
  SimMachine m;
  pc::Sync();
  const uint32_t before = pc::PeekD(0x40, 0x6C);
  pc::Regs r;
  r.ax = 0x1680;
  pc::Intr(0x2F, r);
  EXPECT_EQ(pc::PeekD(0x40, 0x6C), before + 1);
  // A single host wait reaches the next tick; a release that polled in short sleeps would count
  // more.
  EXPECT_EQ(m.sim.waits, 1);
}

// A controller stand-in with one line, to see the CPU's side of delivery.
struct OneLine : pc::InterruptController {
  bool raised = false;
  bool InterruptPending() override { return raised; }
  // Acknowledging drops the line, so one request is served once. The number returned is the vector
  // under which the test installs Handler.
  uint8_t Acknowledge() override {
    raised = false;
    return 0x0C;
  }
};
OneLine line;
int handled = 0;
// Starts as true, so the false expected later can only come from Handler having run with
// interrupts off.
bool flagInHandler = true;
void Handler() {
  ++handled;
  flagInHandler = pc::InterruptsEnabled();
}

TEST(Cpu, IrqRunsAtTheNextEntryWithTheFlagSetAndClearInside) {
  SimMachine m;
  pc::AttachInterruptController(&line);
  pc::SetVector(0x0C, &Handler);
  handled = 0;
  pc::DisableInterrupts();
  line.raised = true;
  // Setting raised alone only changes what the controller answers; the CPU is told of the request
  // separately.
  pc::SetInterruptRequest(true);  // the controller drives INTR
  pc::In(0x80);
  EXPECT_EQ(handled, 0);  // held off by CLI
  pc::EnableInterrupts();
  // EnableInterrupts delivers the waiting request itself, before any further port or memory
  // access.
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(flagInHandler);
  EXPECT_TRUE(pc::InterruptsEnabled());
  pc::AttachInterruptController(nullptr);
}

TEST(Bus, TraceRecordsPortsAndInterruptFlag) {
  SimMachine m;
  pc::StartPortTrace();
  pc::DisableInterrupts();
  pc::Out(0x3D8, 0x25);
  pc::EnableInterrupts();
  (void)pc::In(0x80);
  // Flag changes and port accesses share one list in the order they happened. Ports are written
  // with three hex digits and values with two, so port 0x80 appears as 080.
  EXPECT_EQ(pc::StopPortTrace(), (std::vector<std::string>{"cli", "out 3D8 25", "sti", "in 080 FF"}));
}

}  // namespace

namespace {

TEST(Ticks, AWordReadEntersTheMachineOnce) {
  skribtest::SimMachine m;
  // Each entry reads the clock; a word or double word read must see one moment only.
  int reads = m.sim.clockReads;
  (void)pc::PeekW(0x40, 0x6C);
  // Only the difference counts, since setting up the machine may already have read the clock.
  EXPECT_EQ(m.sim.clockReads - reads, 1);
  reads = m.sim.clockReads;
  (void)pc::PeekD(0x40, 0x6C);
  // Halves read at two moments could straddle a carry: low word FFFF from 0x0000FFFF and high word
  // 0001 from 0x00010000 would combine to 0x0001FFFF.
  EXPECT_EQ(m.sim.clockReads - reads, 1);
}

}  // namespace
