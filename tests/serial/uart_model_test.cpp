// The 16550 model and the 8259 pair at register level, without the driver.
#include <gtest/gtest.h>

#include "host/lines/sim_line.h"
#include "pc/cpu.h"
#include "pc/io_bus.h"
#include "pc/pic8259.h"
#include "pc/uart16550.h"
#include "sim_machine.h"

namespace {

using namespace pc;

constexpr uint16_t kBase = 0x3F8;

uint8_t R(uint16_t reg) { return In(static_cast<uint16_t>(kBase + reg)); }
void W(uint16_t reg, uint8_t v) { Out(static_cast<uint16_t>(kBase + reg), v); }

struct Chip {
  skribtest::SimMachine m;
  host::SimLine line{m.sim};
  Chip() {
    host::AttachLine(1, &line);  // IRQ 4 stays masked: the tests read IIR themselves
  }
};

TEST(Uart, InterruptIdentificationByPriority) {
  Chip c;
  W(kUartMcr, kMcrDtr | kMcrRts | kMcrOut2);
  W(kUartIer, kIerReceivedData | kIerThrEmpty | kIerModemStatus);
  // THR is empty: enabling ETBEI raises the THRE interrupt at once.
  EXPECT_EQ(R(kUartIir), kIirThrEmpty);
  EXPECT_EQ(R(kUartIir), kIirModemStatus | kIirNoInterrupt);  // reading IIR cleared it
  c.line.SetCts(false);
  EXPECT_EQ(R(kUartIir), kIirModemStatus);
  EXPECT_TRUE(ComUart(1).interruptOutput());
  c.line.CallerSends("a");
  EXPECT_EQ(R(kUartIir), kIirReceivedData);  // received data outranks modem status
  EXPECT_EQ(R(kUartRbr), 'a');
  EXPECT_EQ(R(kUartIir), kIirModemStatus);
  EXPECT_EQ(R(kUartMsr) & (kMsrDeltaCts | kMsrCts), kMsrDeltaCts);  // CTS fell
  EXPECT_EQ(R(kUartIir), kIirNoInterrupt);
  EXPECT_FALSE(ComUart(1).interruptOutput());
  W(kUartThr, 'z');  // THR taken at once: THRE again
  EXPECT_EQ(R(kUartIir), kIirThrEmpty);
  EXPECT_EQ(c.line.Received(), "z");
}

TEST(Uart, FifoTriggerLevelsAndTheTimeOut) {
  const struct {
    uint8_t fcr;
    int trigger;
  } rows[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.trigger);
    Chip c;
    W(kUartLcr, 0x83);
    W(kUartDll, 1);  // 115200: no waiting between bytes that matter here
    W(kUartDlm, 0);
    W(kUartLcr, 0x03);
    W(kUartMcr, kMcrOut2);
    W(kUartIer, kIerReceivedData);
    W(kUartFcr, row.fcr);
    c.line.CallerSends(std::string(static_cast<size_t>(row.trigger), 'x'));
    EXPECT_EQ(R(kUartIir), kIirFifosEnabled | kIirReceivedData);
    (void)R(kUartRbr);
    if (row.trigger > 1) {  // below trigger, line quiet
      EXPECT_EQ(R(kUartIir), kIirFifosEnabled | kIirCharacterTimeout);
    }
    while (R(kUartLsr) & kLsrDataReady) (void)R(kUartRbr);
    EXPECT_EQ(R(kUartIir), kIirFifosEnabled | kIirNoInterrupt);
  }
}

TEST(Uart, FifoHoldsSixteenAndTheLineKeepsTheRest) {
  Chip c;
  W(kUartFcr, 0xC1);
  c.line.CallerSends(std::string(40, 'q'));
  (void)R(kUartLsr);
  EXPECT_EQ(ComUart(1).receiveCount(), 16u);
  EXPECT_EQ(c.line.PendingToDoor(), 24u);
  EXPECT_EQ(R(kUartLsr) & kLsrOverrun, 0);
  while (c.line.PendingToDoor() > 0) {
    c.m.sim.Advance(host::Seconds(1));
    while (R(kUartLsr) & kLsrDataReady) (void)R(kUartRbr);
  }
  c.line.CallerSends(std::string(5, 'w'));
  (void)R(kUartLsr);
  EXPECT_EQ(ComUart(1).receiveCount(), 5u);
  W(kUartFcr, 0xC3);  // clear the receive FIFO
  EXPECT_EQ(ComUart(1).receiveCount(), 0u);
  W(kUartFcr, 0x00);  // FIFO off: one holding register
  c.line.CallerSends("abc");
  (void)R(kUartLsr);
  EXPECT_EQ(ComUart(1).receiveCount(), 1u);
  EXPECT_EQ(c.line.PendingToDoor(), 2u);
  EXPECT_EQ(R(kUartIir) & kIirFifosEnabled, 0);
}

TEST(Uart, Out2GatesTheIrqLine) {
  Chip c;
  W(kUartIer, kIerReceivedData);
  c.line.CallerSends("k");
  EXPECT_EQ(R(kUartIir), kIirReceivedData);
  EXPECT_FALSE(ComUart(1).interruptOutput());
  EXPECT_EQ(ThePics().first.irr() & 0x10, 0);
  W(kUartMcr, kMcrOut2);
  EXPECT_TRUE(ComUart(1).interruptOutput());
  EXPECT_NE(ThePics().first.irr() & 0x10, 0);
}

TEST(Uart, DivisorLatchAndLineControl) {
  Chip c;
  W(kUartLcr, kLcrDlab | 0x03);
  W(kUartDll, 0x30);
  W(kUartDlm, 0x00);
  EXPECT_EQ(R(kUartDll), 0x30);
  EXPECT_EQ(R(kUartDlm), 0x00);
  EXPECT_EQ(c.line.Rate(), 9600);  // not told until DLAB is cleared (the power-on rate)
  W(kUartLcr, 0x1A);
  EXPECT_EQ(c.line.Rate(), 2400);
  EXPECT_EQ(c.line.Settings().dataBits, 7);
  EXPECT_EQ(c.line.Settings().parity, 'E');
  W(kUartIer, 0x05);
  EXPECT_EQ(R(kUartIer), 0x05);  // DLAB clear: IER again
  W(kUartScr, 0x5A);
  EXPECT_EQ(R(kUartScr), 0x5A);
}

TEST(Uart, LoopBack) {
  Chip c;
  W(kUartMcr, kMcrDtr | kMcrRts | kMcrLoop | kMcrOut2);
  EXPECT_FALSE(c.line.Dtr());  // the outputs go inactive in loop-back
  EXPECT_EQ(R(kUartMsr) & 0xF0, kMsrCts | kMsrDsr | kMsrDcd);
  W(kUartThr, 'L');
  EXPECT_EQ(R(kUartRbr), 'L');
  EXPECT_EQ(c.line.Received(), "");
  W(kUartMcr, kMcrDtr | kMcrRts);
  EXPECT_TRUE(c.line.Dtr());
}

TEST(Uart, ModemStatusDeltas) {
  Chip c;
  EXPECT_EQ(R(kUartMsr), kMsrCts | kMsrDsr | kMsrDcd);
  c.line.SetCarrier(false);
  EXPECT_EQ(R(kUartMsr), kMsrCts | kMsrDeltaDcd | kMsrDeltaDsr);
  EXPECT_EQ(R(kUartMsr), kMsrCts);
  c.line.SetCarrier(true);
  c.line.SetCts(false);
  EXPECT_EQ(R(kUartMsr), kMsrDcd | kMsrDsr | kMsrDeltaDcd | kMsrDeltaDsr | kMsrDeltaCts);
}

TEST(Uart, BusyLineHoldsTheByteInThr) {
  Chip c;
  c.line.SetTransmitBlocked(true);
  EXPECT_EQ(R(kUartLsr) & (kLsrThrEmpty | kLsrTransmitterEmpty), 0);
  W(kUartThr, 'h');
  c.line.SetTransmitBlocked(false);
  EXPECT_EQ(c.line.Received(), "");
  EXPECT_EQ(R(kUartLsr) & kLsrThrEmpty, kLsrThrEmpty);  // the poll before the read moved it
  EXPECT_EQ(c.line.Received(), "h");
}

TEST(Pic, MaskServiceAndEndOfInterrupt) {
  skribtest::SimMachine m;
  DisableInterrupts();  // the test acknowledges in the CPU's place
  PicPair& p = ThePics();
  EXPECT_EQ(In(0x21), 0xB8);
  EXPECT_EQ(In(0xA1), 0xFF);
  Out(0x21, 0x00);
  p.SetIrq(5, 9, true);
  p.SetIrq(3, 9, true);
  EXPECT_TRUE(p.InterruptPending());
  EXPECT_EQ(p.Acknowledge(), 0x0B);  // IRQ 3 first
  EXPECT_FALSE(p.InterruptPending());  // IRQ 5 waits behind the higher one in service
  Out(0x20, 0x0B);                     // OCW3: read ISR
  EXPECT_EQ(In(0x20), 0x08);
  Out(0x20, 0x0A);  // OCW3: read IRR
  EXPECT_EQ(In(0x20), 0x20);
  Out(0x20, 0x20);  // non-specific EOI
  EXPECT_EQ(p.first.isr(), 0);
  EXPECT_EQ(p.Acknowledge(), 0x0D);
  Out(0x20, 0x65);  // specific EOI for IR5
  EXPECT_EQ(p.first.isr(), 0);
  p.SetIrq(6, 9, true);
  Out(0x21, 0x40);  // masked: stays requested, not delivered
  EXPECT_FALSE(p.InterruptPending());
  Out(0x21, 0x00);
  EXPECT_TRUE(p.InterruptPending());
}

TEST(Pic, EdgeTriggeredAndSharedLines) {
  skribtest::SimMachine m;
  DisableInterrupts();  // the test acknowledges in the CPU's place
  PicPair& p = ThePics();
  Out(0x21, 0x00);
  p.SetIrq(4, 1, true);
  p.SetIrq(4, 3, true);  // COM1 and COM3 share IRQ 4
  EXPECT_EQ(p.Acknowledge(), 0x0C);
  Out(0x20, 0x20);
  EXPECT_FALSE(p.InterruptPending());  // still high, but no new edge
  p.SetIrq(4, 1, false);
  EXPECT_FALSE(p.InterruptPending());  // the other card still holds the line
  p.SetIrq(4, 3, false);
  p.SetIrq(4, 3, true);
  EXPECT_TRUE(p.InterruptPending());
}

TEST(Pic, CascadeThroughIrq2) {
  skribtest::SimMachine m;
  DisableInterrupts();  // the test acknowledges in the CPU's place
  PicPair& p = ThePics();
  Out(0xA1, 0x00);
  p.SetIrq(10, 1, true);
  EXPECT_NE(p.first.irr() & 0x04, 0);
  Out(0x21, 0xBC);  // cascade masked on the first: nothing gets through
  EXPECT_FALSE(p.InterruptPending());
  Out(0x21, 0xB8);
  EXPECT_EQ(p.Acknowledge(), 0x72);
  EXPECT_EQ(p.first.isr(), 0x04);
  EXPECT_EQ(p.second.isr(), 0x04);
  Out(0xA0, 0x20);
  Out(0x20, 0x20);
  EXPECT_EQ(p.first.isr(), 0);
  EXPECT_EQ(p.second.isr(), 0);
}

TEST(Pic, InitialisationSequence) {
  skribtest::SimMachine m;
  DisableInterrupts();  // the test acknowledges in the CPU's place
  // ICW1 (edge, cascade, ICW4), ICW2 base 50h, ICW3, ICW4 (8086): the mask is cleared.
  Out(0x20, 0x11);
  Out(0x21, 0x50);
  Out(0x21, 0x04);
  Out(0x21, 0x01);
  EXPECT_EQ(In(0x21), 0x00);
  ThePics().SetIrq(3, 1, true);
  EXPECT_EQ(ThePics().Acknowledge(), 0x53);
  // Auto-EOI: nothing stays in service.
  Out(0x20, 0x11);
  Out(0x21, 0x08);
  Out(0x21, 0x04);
  Out(0x21, 0x03);
  ThePics().SetIrq(4, 1, true);
  EXPECT_EQ(ThePics().Acknowledge(), 0x0C);
  EXPECT_EQ(ThePics().first.isr(), 0);
}

TEST(Pic, HandlerRunsWithInterruptsOffAndNothingWithoutOne) {
  skribtest::SimMachine m;
  static int runs;
  static bool flagInside;
  runs = 0;
  SetVector(0x0C, [] {
    ++runs;
    flagInside = InterruptsEnabled();
    Out(0x20, 0x20);
  });
  Out(0x21, 0xA8);
  ThePics().SetIrq(4, 1, true);
  DeliverInterrupts();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(flagInside);
  DeliverInterrupts();
  EXPECT_EQ(runs, 1);
}

}  // namespace
