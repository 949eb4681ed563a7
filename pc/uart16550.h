// A 16550A-compatible UART, one per COM port: the register file the driver programs
// (receive/transmit, interrupt enable and identification, FIFO control, line control with
// the divisor latch, modem control, line status, modem status, scratch), its interrupt
// output gated by OUT2 onto an IRQ line, and a line side wired to a host line backend.
#pragma once

#include <cstdint>
#include <optional>

#include "host/lines/line.h"
#include "pc/device.h"
#include "pc/io_bus.h"
#include "pc/uart_line_side.h"
#include "pc/uart_registers.h"

namespace pc {

// The receive FIFO (one byte deep while the FIFOs are off).
class ReceiveFifo {
 public:
  bool empty() const { return count_ == 0; }
  int size() const { return count_; }
  uint8_t front() const { return bytes_[head_]; }
  void pop_front() {
    head_ = static_cast<uint8_t>((head_ + 1) % kUartFifoSize);
    --count_;
  }
  void push_back(uint8_t byte) {
    bytes_[(head_ + count_) % kUartFifoSize] = byte;
    ++count_;
  }
  void clear() { head_ = count_ = 0; }

 private:
  uint8_t bytes_[kUartFifoSize] = {};
  uint8_t head_ = 0;
  uint8_t count_ = 0;
};

class Uart16550 : public IoDevice, public PolledDevice {
 public:
  Uart16550(int comNumber, uint16_t base, int irq);

  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  void Poll() override;
  void Flush() override;
  int64_t DueMicros() const override;

  int com() const { return com_; }
  uint16_t base() const { return base_; }
  int irq() const { return irq_; }
  // Move the card's IRQ jumper (the line it drives on the bus).
  void SetIrq(int irq);

  // The register file as it stands, for tests (reading them here changes nothing).
  uint16_t divisor() const { return divisor_; }
  uint8_t lcr() const { return lcr_; }
  uint8_t mcr() const { return mcr_; }
  uint8_t ier() const { return ier_; }
  bool fifoEnabled() const { return fifoEnabled_; }
  int triggerLevel() const { return trigger_; }
  bool interruptOutput() const { return irqOut_; }
  size_t receiveCount() const { return static_cast<size_t>(rx_.size()); }
  bool engaged() const { return engaged_; }

 private:
  // --- The chip ------------------------------------------------------------------------
  void Engage();
  void WriteRegister(uint16_t port, uint8_t value);
  void Transmit(uint8_t byte);
  void MoveHeldByte();
  void Receive();
  void TakeModemStatus();
  host::LineSettings Settings() const;
  int Capacity() const { return fifoEnabled_ ? kUartFifoSize : 1; }
  int64_t CharacterMicros() const;
  uint8_t Identify() const;  // IIR low bits for the highest-priority pending source
  // Every register change ends here: IIR and the IRQ output follow from the registers.
  void UpdateInterrupt();

  // --- What the bus and the quick THR write may do without the chip --------------------
  // After the registers changed: the reads and the idle MCR write the bus answers by
  // itself, and whether a THR write may skip the register work (see Out).
  void Republish();
  void PublishControl();
  void PublishStatus();

  int com_;
  uint16_t base_;
  int irq_;
  bool engaged_ = false;

  // The register file.
  ReceiveFifo rx_;
  uint8_t lastRead_ = 0;
  std::optional<uint8_t> held_;  // a byte in THR that the line could not take yet
  uint8_t ier_ = 0;
  uint8_t lcr_ = kLcrEightBits;
  uint8_t mcr_ = 0;
  uint8_t msr_ = 0;
  uint8_t lsrErrors_ = 0;
  uint8_t scr_ = 0;
  uint16_t divisor_ = 0;  // not yet programmed: the line keeps its rate
  bool fifoEnabled_ = false;
  int trigger_ = 1;
  bool thrInterrupt_ = false;
  bool timeoutInterrupt_ = false;
  bool irqOut_ = false;
  bool irqTold_ = false;  // the controller has been given irqOut_

  bool quickAllowed_ = true;    // the host's word, taken when the line is engaged
  bool quickTransmit_ = false;  // a THR write may go straight to the transmit FIFO (see Out)

  UartLineSide wire_;
};

// COM1 to COM4 of the powered-on machine.
Uart16550& ComUart(int com);

}  // namespace pc
