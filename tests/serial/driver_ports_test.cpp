// The driver against the modelled UART and 8259s, as port traces with CLI/STI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "host/lines/com_lines.h"
#include "host/lines/sim_line.h"
#include "pc/cpu.h"
#include "pc/io_bus.h"
#include "pc/pic8259.h"
#include "pc/uart16550.h"
#include "sim_machine.h"

namespace {

using Trace = std::vector<std::string>;

// Does nothing; only its address matters. Tests plant it as the vector in force before OpenPort,
// then look for it in SavedIrqVector or, after ClosePort, back in the vector.
void OldHandler() {}

// Records only what body does, so set-up stays out of the comparison. Accesses by an interrupt
// handler that runs meanwhile are recorded too.
Trace Traced(const std::function<void()>& body) {
  pc::StartPortTrace();
  body();
  return pc::StopPortTrace();
}

TEST(DriverPorts, OpenCom2WithIrqOverride5) {
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(2, &caller);
  // Set before OpenPort, which picks vector, mask and controller from it. IRQ 5 gives vector 8 + 5
  // = 0D and mask 1 << 5 = 20, and clearing that bit turns B8 into 98.
  DoorState.IrqOverride = 5;
  pc::SetVector(0x0D, &OldHandler);
  const Trace trace = Traced([] { OpenPort(2); });
  const Trace expected = {
      "in 2F8 00", "in 2FA 01",               // stale byte and interrupt cleared
      "cli",                                  // handler installed meanwhile
      "in 2FC 00", "out 2FC 0B",              // DTR, RTS, OUT2
      "out 2F9 01",                           // received data only
      "in 021 B8", "out 021 98",              // IRQ 5 unmasked on the first controller
      "sti",
      "out 2FA C1",                           // FIFO on, trigger 14
  };
  EXPECT_EQ(trace, expected);
  EXPECT_TRUE(PortIsOpen);
  EXPECT_EQ(UartBase, 0x2F8);
  EXPECT_EQ(IrqVector, 0x0D);
  EXPECT_EQ(IrqMaskBit, 0x20);
  EXPECT_EQ(PicBase, 0x20);
  EXPECT_FALSE(IrqOnSlavePic);
  EXPECT_EQ(pc::GetVector(0x0D), &ReceiveHandler);
  EXPECT_EQ(SavedIrqVector, &OldHandler);
  EXPECT_TRUE(caller.Dtr());
  EXPECT_TRUE(caller.Rts());
}

// Without an override, ports 1 and 3 share IRQ 4 and ports 2 and 4 share IRQ 3. The vector is 8
// plus the IRQ and the mask is 1 shifted by it: IRQ 4 gives 0C and 10.
TEST(DriverPorts, StandardVectorsFromThePortTable) {
  const struct {
    int16_t port;
    uint16_t base;
    uint8_t vector, mask;
  } rows[] = {{1, 0x3F8, 0x0C, 0x10}, {2, 0x2F8, 0x0B, 0x08}, {3, 0x3E8, 0x0C, 0x10}, {4, 0x2E8, 0x0B, 0x08}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.port);
    skribtest::SimMachine m;
    host::SimLine caller(m.sim);
    host::AttachLine(row.port, &caller);
    OpenPort(row.port);
    EXPECT_EQ(UartBase, row.base);
    EXPECT_EQ(IrqVector, row.vector);
    EXPECT_EQ(IrqMaskBit, row.mask);
    EXPECT_EQ(pc::ThePics().first.imr() & row.mask, 0);
    EXPECT_EQ(pc::ComUart(row.port).mcr(), 0x0B);
  }
}

TEST(DriverPorts, Com1OnIrq10AcknowledgesBothControllers) {
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  pc::ComUart(1).SetIrq(10);  // the card jumpered to IRQ 10
  // IRQs 8 to 15 sit on the second controller, whose vectors start at 70: IRQ 10 is its input 2,
  // so vector 72 and mask 04, and FF becomes FB.
  DoorState.IrqOverride = 10;
  const Trace open = Traced([] { OpenPort(1); });
  EXPECT_EQ(IrqVector, 0x72);
  EXPECT_EQ(IrqMaskBit, 0x04);
  EXPECT_EQ(PicBase, 0xA0);
  EXPECT_TRUE(IrqOnSlavePic);
  EXPECT_EQ(pc::GetVector(0x72), &ReceiveHandler);
  const Trace unmask = {open[6], open[7]};
  EXPECT_EQ(unmask, (Trace{"in 0A1 FF", "out 0A1 FB"}));

  caller.CallerSends("Q");
  // The accesses recorded here are the receive handler's: it reads until the line status shows no
  // more data and only then ends the interrupt.
  const Trace handler = Traced([] { EXPECT_TRUE(PortByteWaiting()); });
  const Trace expected = {
      "in 3FA CC",                // FIFO on, character time-out (received data)
      "in 3F8 51",                // 'Q'
      "in 3FD 60",                // no more data
      "out 0A0 20", "out 020 20"  // end of interrupt to both controllers
  };
  EXPECT_EQ(handler, expected);
  EXPECT_EQ(PortReadByte(), 'Q');
  // An in-service bit left set would hold back further interrupts of the same or lower priority.
  EXPECT_EQ(pc::ThePics().first.isr(), 0);
  EXPECT_EQ(pc::ThePics().second.isr(), 0);
}

// The divisor is 115200 over the rate, kept to 16 bits: 9600 gives 12, or 0C, and rate 1 gives
// 1C200, of which C200 is left.
TEST(DriverPorts, Divisors) {
  const struct {
    int32_t rate;
    const char* low;
    const char* high;
  } rows[] = {
      {2400, "30", "00"}, {9600, "0C", "00"}, {38400, "03", "00"}, {115200, "01", "00"},
      {230400, "00", "00"},  // above 115200: divisor 0, no range test
      {1, "00", "C2"},       // the low word of 115200
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rate);
    skribtest::SimMachine m;
    host::SimLine caller(m.sim);
    host::AttachLine(1, &caller);
    OpenPort(1);
    const Trace trace = Traced([&] { SetPortRate(row.rate); });
    // Setting bit 7 of the line control register (03 to 83) turns ports 3F8 and 3F9 into the
    // divisor latch. Interrupts stay off until 03 is back, since a handler reading 3F8 meanwhile
    // would get the latch and not a received byte.
    const Trace expected = {"cli",
                            "in 3FB 03",
                            "out 3FB 83",
                            std::string("out 3F8 ") + row.low,
                            std::string("out 3F9 ") + row.high,
                            "out 3FB 03",
                            "sti"};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(pc::ComUart(1).divisor(), std::stoi(std::string(row.high) + row.low, nullptr, 16));
  }
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  OpenPort(1);
  SetPortRate(9600);
  EXPECT_EQ(caller.Rate(), 9600);
  EXPECT_TRUE(Traced([] { SetPortRate(0); }).empty());  // rate 0 changes nothing
  EXPECT_EQ(pc::ComUart(1).divisor(), 12);
}

// In hex, the byte is the data bits less 5, plus 4 for two stop bits, plus 08 for odd parity (2)
// or 18 for even (1). So 8,2,2 is 3 + 4 + 8 = 0F and 7,1,1 is 2 + 18 = 1A.
TEST(DriverPorts, LineFormats) {
  const struct {
    int16_t dataBits, parity, stopBits;
    const char* written;  // nullptr: nothing is written
  } rows[] = {
      {8, 0, 1, "03"}, {7, 1, 1, "1A"}, {8, 2, 2, "0F"}, {5, 0, 1, "00"}, {6, 2, 1, "09"},
      {9, 0, 1, nullptr}, {4, 0, 1, nullptr}, {8, 3, 1, nullptr}, {8, -1, 1, nullptr}, {8, 0, 0, nullptr}, {8, 0, 3, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.dataBits << "," << row.parity << "," << row.stopBits);
    skribtest::SimMachine m;
    host::SimLine caller(m.sim);
    host::AttachLine(1, &caller);
    OpenPort(1);
    const Trace trace = Traced([&] { SetLineFormat(row.dataBits, row.parity, row.stopBits); });
    if (row.written) {
      EXPECT_EQ(trace, (Trace{"cli", std::string("out 3FB ") + row.written, "sti"}));
    } else {
      EXPECT_TRUE(trace.empty());
    }
  }
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  OpenPort(1);
  SetPortParameters(2400, 7, 1, 2);
  EXPECT_EQ(caller.Rate(), 2400);
  EXPECT_EQ(caller.Settings().dataBits, 7);
  EXPECT_EQ(caller.Settings().parity, 'E');
  EXPECT_EQ(caller.Settings().stopBits, 2);
}

// Bit 0 turns the FIFO on and the top two bits choose the level, so 14 gives C0 + 01. A level the
// chip lacks writes 00, which turns the FIFO off.
TEST(DriverPorts, FifoLevels) {
  const struct {
    int16_t level;
    const char* written;
  } rows[] = {{1, "01"}, {4, "41"}, {8, "81"}, {14, "C1"}, {0, "00"}, {2, "00"}, {16, "00"}};
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  OpenPort(1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.level);
    EXPECT_EQ(Traced([&] { SetFifoLevel(row.level); }), (Trace{std::string("out 3FA ") + row.written}));
  }
  SetFifoLevel(8);
  EXPECT_TRUE(pc::ComUart(1).fifoEnabled());
  EXPECT_EQ(pc::ComUart(1).triggerLevel(), 8);
}

TEST(DriverPorts, CloseHandsThePortBackWithDtrUp) {
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  pc::SetVector(0x0C, &OldHandler);
  OpenPort(1);
  // Undoes OpenPort: bit 10 goes back into the controller's mask (A8 to B8), and 0B loses OUT2 and
  // then RTS. DTR is left on because a modem commonly hangs up when it drops.
  const Trace trace = Traced([] { ClosePort(); });
  const Trace expected = {
      "out 3FA 00",               // FIFO off
      "cli",
      "in 021 A8", "out 021 B8",  // IRQ 4 masked again
      "out 3F9 00",               // no UART interrupts
      "in 3FC 0B", "out 3FC 03",  // OUT2 off
      "sti",
      "in 3FC 03", "out 3FC 01",  // RTS off, DTR stays
  };
  EXPECT_EQ(trace, expected);
  EXPECT_FALSE(PortIsOpen);
  EXPECT_EQ(pc::ComUart(1).mcr(), pc::kMcrDtr);
  EXPECT_EQ(pc::GetVector(0x0C), &OldHandler);
  EXPECT_NE(pc::ThePics().first.imr() & 0x10, 0);
  EXPECT_TRUE(caller.Dtr());
  EXPECT_FALSE(caller.Rts());
  EXPECT_FALSE(pc::ComUart(1).interruptOutput());
}

// On a closed port these calls must return without touching the hardware, and a read gives 255, as
// from an empty ring. Runs both before the first open and after a close.
void EveryOperation() {
  SetPortParameters(2400, 8, 0, 1);
  SetPortRate(9600);
  SetLineFormat(8, 0, 1);
  SetFifoLevel(14);
  PortSendByte('x');
  EXPECT_FALSE(CarrierPresent());
  EXPECT_FALSE(PortByteWaiting());
  EXPECT_EQ(PortReadByte(), 255);
  ClosePort();
}

TEST(DriverPorts, NothingTouchedWhileClosed) {
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  DoorState.BaudRate = 2400;  // a remote rate but no port opened
  EXPECT_TRUE(Traced([] {
                OpenPort(0);
                OpenPort(5);
                OpenPort(-1);
                EveryOperation();
              }).empty());
  EXPECT_FALSE(PortIsOpen);
  EXPECT_FALSE(pc::ComUart(1).engaged());  // the line was never opened
  OpenPort(1);
  // Opening again in full would save the driver's own handler as the old vector, and ClosePort
  // would then put that back.
  EXPECT_TRUE(Traced([] { OpenPort(1); }).empty());  // a second open changes nothing
  ClosePort();
  EXPECT_TRUE(Traced(EveryOperation).empty());
  EXPECT_EQ(caller.Received(), "");
}

TEST(DriverPorts, EmptyRingReads255AndKeepsItsIndices) {
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  OpenPort(1);
  caller.CallerSends("ab");
  EXPECT_TRUE(PortByteWaiting());
  EXPECT_EQ(PortReadByte(), 'a');
  EXPECT_EQ(PortReadByte(), 'b');
  // The ring is empty, so head must stay at 2; moving past tail would make it look full of unread
  // bytes.
  EXPECT_EQ(PortReadByte(), 255);
  EXPECT_EQ(RxHead, 2);
  EXPECT_EQ(RxTail, 2);
}

TEST(DriverPorts, SendRaisesModemControlAndWritesWithInterruptsOff) {
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  OpenPort(1);
  pc::Out(0x3FC, 0x00);  // something dropped DTR and RTS
  const Trace trace = Traced([] { PortSendByte('A'); });
  // B0 has CTS, DSR and carrier on, and 60 says the transmitter is empty, so both waits end on
  // their first look.
  const Trace expected = {"in 3FC 00", "out 3FC 0B", "in 3FE B0", "in 3FD 60", "cli", "out 3F8 41", "sti"};
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(caller.Received(), "A");
  EXPECT_TRUE(caller.Dtr());
}

}  // namespace

namespace {

TEST(DriverPorts, ACardJumperedToAnotherIrqWorksWithTheMatchingOverride) {
  std::string error;
  // Must come before the machine is built. Clearing the options afterwards leaves this machine on
  // IRQ 5 and keeps them from later ones.
  ASSERT_TRUE(host::ConfigureComLine(1, "listen:2323,irq=5", error)) << error;
  skribtest::SimMachine m;  // the jumper is read at power-on
  host::ResetComLineConfigs();
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  EXPECT_EQ(pc::ComUart(1).irq(), 5);
  DoorState.IrqOverride = 5;
  OpenPort(1);
  caller.CallerSends("j");
  ASSERT_TRUE(PortByteWaiting());
  EXPECT_EQ(PortReadByte(), 'j');
  skribtest::SimMachine again;
  EXPECT_EQ(pc::ComUart(1).irq(), 4);  // standard again once the option is gone
}

TEST(DriverPorts, AnOverrideThatMissesTheCardHearsNothing) {
  skribtest::SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  DoorState.IrqOverride = 5;  // the card is on IRQ 4
  OpenPort(1);
  caller.CallerSends("j");
  // OpenPort unmasked only IRQ 5, so the card's request on IRQ 4 stays pending in the controller,
  // the handler never runs and the ring stays empty.
  EXPECT_FALSE(PortByteWaiting());
  EXPECT_TRUE(pc::ComUart(1).interruptOutput());  // raised, but masked at the controller
  EXPECT_NE(pc::ThePics().first.irr() & 0x10, 0);
}

}  // namespace
