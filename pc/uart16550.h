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

namespace pc {

// Register offsets from the base address (DLAB selects the divisor latch at 0 and 1).
inline constexpr uint16_t kUartRbr = 0;  // read: receive buffer
inline constexpr uint16_t kUartThr = 0;  // write: transmit holding
inline constexpr uint16_t kUartDll = 0;  // divisor latch low (DLAB = 1)
inline constexpr uint16_t kUartIer = 1;  // interrupt enable
inline constexpr uint16_t kUartDlm = 1;  // divisor latch high (DLAB = 1)
inline constexpr uint16_t kUartIir = 2;  // read: interrupt identification
inline constexpr uint16_t kUartFcr = 2;  // write: FIFO control
inline constexpr uint16_t kUartLcr = 3;  // line control
inline constexpr uint16_t kUartMcr = 4;  // modem control
inline constexpr uint16_t kUartLsr = 5;  // line status
inline constexpr uint16_t kUartMsr = 6;  // modem status
inline constexpr uint16_t kUartScr = 7;  // scratch

inline constexpr uint8_t kIerReceivedData = 0x01;  // ERBFI (and the FIFO time-out)
inline constexpr uint8_t kIerThrEmpty = 0x02;      // ETBEI
inline constexpr uint8_t kIerLineStatus = 0x04;    // ELSI
inline constexpr uint8_t kIerModemStatus = 0x08;   // EDSSI

inline constexpr uint8_t kIirNoInterrupt = 0x01;
inline constexpr uint8_t kIirModemStatus = 0x00;
inline constexpr uint8_t kIirThrEmpty = 0x02;
inline constexpr uint8_t kIirReceivedData = 0x04;
inline constexpr uint8_t kIirLineStatus = 0x06;
inline constexpr uint8_t kIirCharacterTimeout = 0x0C;
inline constexpr uint8_t kIirFifosEnabled = 0xC0;

inline constexpr uint8_t kFcrEnable = 0x01;
inline constexpr uint8_t kFcrClearReceive = 0x02;
inline constexpr uint8_t kFcrClearTransmit = 0x04;
inline constexpr uint8_t kFcrTriggerMask = 0xC0;  // 00: 1, 40h: 4, 80h: 8, C0h: 14 bytes

inline constexpr uint8_t kLcrWordLengthMask = 0x03;  // 5 + value data bits
inline constexpr uint8_t kLcrTwoStopBits = 0x04;
inline constexpr uint8_t kLcrParityEnable = 0x08;
inline constexpr uint8_t kLcrEvenParity = 0x10;
inline constexpr uint8_t kLcrStickParity = 0x20;
inline constexpr uint8_t kLcrBreak = 0x40;
inline constexpr uint8_t kLcrDlab = 0x80;

inline constexpr uint8_t kMcrDtr = 0x01;
inline constexpr uint8_t kMcrRts = 0x02;
inline constexpr uint8_t kMcrOut1 = 0x04;
inline constexpr uint8_t kMcrOut2 = 0x08;  // on the PC: lets the interrupt output reach the 8259
inline constexpr uint8_t kMcrLoop = 0x10;

inline constexpr uint8_t kLsrDataReady = 0x01;
inline constexpr uint8_t kLsrOverrun = 0x02;
inline constexpr uint8_t kLsrParityError = 0x04;
inline constexpr uint8_t kLsrFramingError = 0x08;
inline constexpr uint8_t kLsrBreak = 0x10;
inline constexpr uint8_t kLsrThrEmpty = 0x20;
inline constexpr uint8_t kLsrTransmitterEmpty = 0x40;
inline constexpr uint8_t kLsrFifoError = 0x80;

inline constexpr uint8_t kMsrDeltaCts = 0x01;
inline constexpr uint8_t kMsrDeltaDsr = 0x02;
inline constexpr uint8_t kMsrTrailingRi = 0x04;
inline constexpr uint8_t kMsrDeltaDcd = 0x08;
inline constexpr uint8_t kMsrCts = 0x10;
inline constexpr uint8_t kMsrDsr = 0x20;
inline constexpr uint8_t kMsrRi = 0x40;
inline constexpr uint8_t kMsrDcd = 0x80;

inline constexpr int kUartFifoSize = 16;
inline constexpr uint32_t kUartClockDivisorBase = 115200;  // 1.8432 MHz / 16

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
  host::Line& TheLine();
  // Whether the line takes another byte now; it is asked again only once the room it
  // last gave is used up, after a look, or when the wiring changed.
  bool LineCanTake();
  void DrainTransmitFifo();
  void TakeSinkBytes();   // count what the bus stored in the FIFO since the last call
  void OfferSink();       // let the bus store THR writes in the FIFO, or stop it
  void ForgetRoom();
  bool MayTransmitQuickly() const;  // a THR write may skip the register work (see Out)
  void Engage();
  uint8_t Identify() const;  // IIR low bits for the highest-priority pending source
  void UpdateInterrupt();    // every register change ends here
  void Receive(host::Line& line);
  void Transmit(uint8_t byte);
  void MoveHeldByte();
  void WriteRegister(uint16_t port, uint8_t value);
  void PublishControl();
  void PublishStatus();
  void TakeModemStatus();
  void TellFormat();
  void TellModemControl();
  host::LineSettings Settings() const;
  int Capacity() const { return fifoEnabled_ ? kUartFifoSize : 1; }
  int64_t CharacterMicros() const;

  int com_;
  uint16_t base_;
  int irq_;
  bool engaged_ = false;

  ReceiveFifo rx_;
  uint8_t lastRead_ = 0;
  std::optional<uint8_t> held_;  // a byte in THR that the line could not take yet
  uint8_t ier_ = 0;
  uint8_t lcr_ = 0x03;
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
  host::Line* line_ = nullptr;
  host::Line* sender_ = nullptr;  // line_->Sender(): where transmitted bytes go
  uint32_t lineGeneration_ = 0;
  size_t lineRoom_ = 0;
  bool quickTransmit_ = false;  // a THR write may go straight to the FIFO (see Out)
  uint8_t txFifo_[kUartFifoSize] = {};  // bytes the line has room for, on their way to it
  int txCount_ = 0;
  WriteSink sink_;  // into txFifo_, for the bus

  // Reception is paced at the programmed rate: a FIFO's worth may wait, the rest arrives
  // one character time apart, as it would on the wire.
  double receiveCredit_ = kUartFifoSize;  // characters that may arrive now
  int64_t lastCreditMicros_ = 0;

  bool modemControlTold_ = false;
  bool toldDtr_ = false, toldRts_ = false;
  bool formatTold_ = false;
  host::LineSettings toldSettings_;
};

// COM1 to COM4 of the powered-on machine.
Uart16550& ComUart(int com);

}  // namespace pc
