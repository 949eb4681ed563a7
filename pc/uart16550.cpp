#include "pc/uart16550.h"

#include <algorithm>
#include <array>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/pic8259.h"

namespace pc {

Uart16550::Uart16550(int comNumber, uint16_t base, int irq)
    : com_(comNumber), base_(base), irq_(irq), wire_(comNumber) {}

void Uart16550::SetIrq(int irq) {
  ThePics().SetIrq(irq_, com_, false);
  irq_ = irq;
  irqTold_ = false;
  UpdateInterrupt();
}

// The line is opened when the driver first reaches for the chip, not at power-on.
void Uart16550::Engage() {
  if (engaged_) return;
  engaged_ = true;
  quickAllowed_ = Host().QuickTransmit();
  wire_.Open(Host().NowMicros());
  TakeModemStatus();
  msr_ &= kMsrLines;  // the state found at open is no change
  UpdateInterrupt();
  Republish();
}

uint8_t Uart16550::In(uint16_t port) {
  Engage();
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  uint8_t value = 0xFF;  // no register answers
  switch (port - base_) {
    case kUartRbr:
      if (dlab) {
        value = static_cast<uint8_t>(divisor_);
        break;
      }
      if (!rx_.empty()) {
        lastRead_ = rx_.front();
        rx_.pop_front();
      }
      value = lastRead_;  // an empty buffer reads the last byte again
      timeoutInterrupt_ = false;
      break;
    case kUartIer:
      value = dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
      break;
    case kUartIir: {
      const uint8_t id = Identify();
      if (id == kIirThrEmpty) thrInterrupt_ = false;  // reading IIR clears the THRE source
      value = static_cast<uint8_t>(id | (fifoEnabled_ ? kIirFifosEnabled : 0));
      break;
    }
    case kUartLcr:
      value = lcr_;
      break;
    case kUartMcr:
      value = mcr_;
      break;
    case kUartLsr: {
      value = lsrErrors_;
      lsrErrors_ = 0;  // error bits clear on read
      if (!rx_.empty()) value |= kLsrDataReady;
      // Busy only while the line cannot take more: the byte then waits in THR.
      const bool empty = !held_ && ((mcr_ & kMcrLoop) || wire_.CanTake());
      if (empty) value |= kLsrThrEmpty | kLsrTransmitterEmpty;
      break;
    }
    case kUartMsr:
      value = msr_;
      msr_ &= kMsrLines;  // delta bits clear on read
      break;
    case kUartScr:
      value = scr_;
      break;
    default:
      break;
  }
  UpdateInterrupt();
  // A read reaches the chip only when the bus could not answer it: publish afresh.
  Republish();
  return value;
}

void Uart16550::Out(uint16_t port, uint8_t value) {
  // A byte the line takes at once, with room left for the next, changes only the THRE
  // source, whose interrupt is disabled: it waits in the transmit FIFO, which goes to the
  // line once full and before anything else reaches the line.
  if (port == base_ + kUartThr && quickTransmit_ && wire_.RoomForQueued()) {
    wire_.Queue(value);
    if (!thrInterrupt_) {  // after the first byte of a run the source is already up
      thrInterrupt_ = true;
      UpdateInterrupt();
    }
    return;
  }
  WriteRegister(port, value);
}

void Uart16550::WriteRegister(uint16_t port, uint8_t value) {
  Engage();
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (port - base_) {
    case kUartThr:
      if (dlab) divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);  // DLL
      else Transmit(value);
      break;
    case kUartIer:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));  // DLM
      } else {
        // Enabling the THRE interrupt while THR is empty raises it at once (16550A datasheet).
        if ((value & kIerThrEmpty) && !(ier_ & kIerThrEmpty) && !held_) thrInterrupt_ = true;
        ier_ = value & kIerWritable;
      }
      break;
    case kUartFcr: {
      const bool enable = (value & kFcrEnable) != 0;
      // Switching the FIFOs on or off clears them; the clear bits only act while enabled.
      if (enable != fifoEnabled_ || (enable && (value & kFcrClearReceive))) {
        rx_.clear();
        timeoutInterrupt_ = false;
      }
      fifoEnabled_ = enable;
      static constexpr int kTrigger[4] = {1, 4, 8, 14};
      trigger_ = enable ? kTrigger[(value & kFcrTriggerMask) >> kFcrTriggerShift] : 1;
      break;
    }
    case kUartLcr:
      lcr_ = value;
      if (!(lcr_ & kLcrDlab)) wire_.TellFormat(Settings());  // the divisor is complete once DLAB is back
      break;
    case kUartMcr: {
      // The driver raises DTR, RTS and OUT2 again before every byte: a write that changes
      // nothing has nothing to tell the line (its status is taken on the next poll).
      const uint8_t old = mcr_;
      mcr_ = value & kMcrWritable;
      if (mcr_ == old && wire_.ModemControlTold()) return;
      // The line hears DTR and RTS only once the door writes MCR, so a call the BBS
      // handed over keeps its DTR until then. Loop-back forces the outputs inactive.
      const bool loop = (mcr_ & kMcrLoop) != 0;
      wire_.TellModemControl(!loop && (mcr_ & kMcrDtr), !loop && (mcr_ & kMcrRts));
      TakeModemStatus();
      break;
    }
    case kUartScr:
      scr_ = value;
      break;
    default:  // LSR and MSR are read-only here
      break;
  }
  UpdateInterrupt();
  Republish();
}

void Uart16550::Transmit(uint8_t byte) {
  thrInterrupt_ = false;  // writing THR clears the THRE source
  if (mcr_ & kMcrLoop) {
    if (rx_.size() < Capacity()) rx_.push_back(byte);
    else lsrErrors_ |= kLsrOverrun;
    thrInterrupt_ = true;
    return;
  }
  if (held_) {  // a write over a busy THR replaces the byte that waited, as on the chip
    held_ = byte;
    return;
  }
  if (wire_.CanTake()) {
    wire_.Send(byte);
    thrInterrupt_ = true;
  } else {
    held_ = byte;
  }
}

void Uart16550::MoveHeldByte() {
  if (held_ && wire_.CanTake()) {
    wire_.Send(*held_);
    held_.reset();
    thrInterrupt_ = true;
  }
}

int64_t Uart16550::CharacterMicros() const {
  if (divisor_ == 0) return 0;  // no valid rate: no pacing
  const int dataBits = 5 + (lcr_ & kLcrWordLengthMask);
  const int bits = 1 + dataBits + ((lcr_ & kLcrParityEnable) ? 1 : 0) + ((lcr_ & kLcrTwoStopBits) ? 2 : 1);
  return static_cast<int64_t>(bits) * divisor_ * 1'000'000 / kUartClockDivisorBase;
}

void Uart16550::Receive() {
  if (mcr_ & kMcrLoop) return;  // the receiver listens to the transmitter only
  const int space = Capacity() - rx_.size();
  // With the CPU's interrupt flag clear (a handler running, a driver's CLI section) the
  // next bytes wait on the line: on the PC those few microseconds pass between two
  // characters, while a simulated clock may creep a whole tick per register read.
  size_t lineHas = space > 0 && InterruptsEnabled() ? wire_.Available() : 0;
  if (lineHas > 0) {
    uint8_t bytes[kUartFifoSize];
    const size_t n = wire_.Receive(bytes, static_cast<size_t>(space), CharacterMicros());
    if (n > 0) {
      for (size_t i = 0; i < n; ++i) rx_.push_back(bytes[i]);
      timeoutInterrupt_ = false;
      lineHas = wire_.Available();
    }
  }
  // The line has fallen silent with bytes below the trigger level: the FIFO time-out
  // (the chip waits four character times; here the line's silence stands for them).
  if (fifoEnabled_ && lineHas == 0 && !rx_.empty() && rx_.size() < trigger_) timeoutInterrupt_ = true;
}

void Uart16550::TakeModemStatus() {
  uint8_t state = 0;
  if (mcr_ & kMcrLoop) {  // loop-back: the modem inputs follow the outputs
    if (mcr_ & kMcrRts) state |= kMsrCts;
    if (mcr_ & kMcrDtr) state |= kMsrDsr;
    if (mcr_ & kMcrOut1) state |= kMsrRi;
    if (mcr_ & kMcrOut2) state |= kMsrDcd;
  } else {
    const host::ModemStatus s = wire_.Status();
    if (s.cts) state |= kMsrCts;
    if (s.dsr) state |= kMsrDsr;
    if (s.ri) state |= kMsrRi;
    if (s.dcd) state |= kMsrDcd;
  }
  const uint8_t old = msr_ & kMsrLines;
  uint8_t delta = msr_ & kMsrDeltas;
  if ((old ^ state) & kMsrCts) delta |= kMsrDeltaCts;
  if ((old ^ state) & kMsrDsr) delta |= kMsrDeltaDsr;
  if ((old & kMsrRi) && !(state & kMsrRi)) delta |= kMsrTrailingRi;
  if ((old ^ state) & kMsrDcd) delta |= kMsrDeltaDcd;
  msr_ = static_cast<uint8_t>(state | delta);
}

host::LineSettings Uart16550::Settings() const {
  host::LineSettings s;
  s.divisor = divisor_;
  s.rate = divisor_ ? static_cast<int32_t>(kUartClockDivisorBase / divisor_) : 0;
  s.dataBits = 5 + (lcr_ & kLcrWordLengthMask);
  s.stopBits = (lcr_ & kLcrTwoStopBits) ? 2 : 1;
  if (!(lcr_ & kLcrParityEnable)) s.parity = 'N';
  else if (lcr_ & kLcrStickParity) s.parity = (lcr_ & kLcrEvenParity) ? 'S' : 'M';
  else s.parity = (lcr_ & kLcrEvenParity) ? 'E' : 'O';
  s.sendingBreak = (lcr_ & kLcrBreak) != 0;
  return s;
}

uint8_t Uart16550::Identify() const {
  const bool receivedReady = fifoEnabled_ ? rx_.size() >= trigger_ : !rx_.empty();
  if ((ier_ & kIerLineStatus) && lsrErrors_) return kIirLineStatus;
  if ((ier_ & kIerReceivedData) && receivedReady) return kIirReceivedData;
  if ((ier_ & kIerReceivedData) && timeoutInterrupt_ && !rx_.empty()) return kIirCharacterTimeout;
  if ((ier_ & kIerThrEmpty) && thrInterrupt_) return kIirThrEmpty;
  if ((ier_ & kIerModemStatus) && (msr_ & kMsrDeltas)) return kIirModemStatus;
  return kIirNoInterrupt;
}

void Uart16550::UpdateInterrupt() {
  // OUT2 drives the PC's tri-state buffer on the IRQ line; in loop-back OUT2 is held inactive.
  const bool gate = (mcr_ & kMcrOut2) && !(mcr_ & kMcrLoop);
  const bool out = gate && Identify() != kIirNoInterrupt;
  if (out == irqOut_ && irqTold_) return;  // the controller sees its input unchanged
  irqOut_ = out;
  irqTold_ = true;
  ThePics().SetIrq(irq_, com_, irqOut_);
}

void Uart16550::Republish() {
  PublishControl();
  PublishStatus();
  quickTransmit_ = quickAllowed_ && engaged_ && !(lcr_ & kLcrDlab) && !(ier_ & kIerThrEmpty) && !held_ && !(mcr_ & kMcrLoop);
}

// The registers a read returns unchanged, for the bus to answer; and the MCR value whose
// write changes nothing. RBR and IIR always reach the chip: reading them takes a byte or
// clears a source.
void Uart16550::PublishControl() {
  if (!engaged_) return;  // the first access engages the line: it must reach the chip
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  PublishRead(static_cast<uint16_t>(base_ + kUartIer), dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_);
  PublishRead(static_cast<uint16_t>(base_ + kUartLcr), lcr_);
  PublishRead(static_cast<uint16_t>(base_ + kUartMcr), mcr_);
  PublishRead(static_cast<uint16_t>(base_ + kUartScr), scr_);
  if (wire_.ModemControlTold()) PublishIdleWrite(static_cast<uint16_t>(base_ + kUartMcr), mcr_);
  else WithdrawIdleWrite(static_cast<uint16_t>(base_ + kUartMcr));
}

// The status registers likewise: LSR while it holds no errors and the line's room is
// known, MSR while it holds no deltas.
void Uart16550::PublishStatus() {
  if (!engaged_) return;
  const bool loop = (mcr_ & kMcrLoop) != 0;
  if (lsrErrors_ == 0 && (held_ || loop || wire_.RoomKnown())) {
    uint8_t lsr = rx_.empty() ? 0 : kLsrDataReady;
    if (!held_) lsr |= kLsrThrEmpty | kLsrTransmitterEmpty;
    PublishRead(static_cast<uint16_t>(base_ + kUartLsr), lsr);
  } else {
    WithdrawRead(static_cast<uint16_t>(base_ + kUartLsr));
  }
  if (msr_ & kMsrDeltas) WithdrawRead(static_cast<uint16_t>(base_ + kUartMsr));
  else PublishRead(static_cast<uint16_t>(base_ + kUartMsr), msr_);
}

void Uart16550::Poll() {
  if (!engaged_) return;
  wire_.Poll();
  // Nothing arrived, nothing held either way, the modem lines as they were: every
  // register stays as it is but LSR, whose THRE waits for the line's answer.
  if (!(mcr_ & kMcrLoop) && !held_ && rx_.empty() && wire_.Settled()) {
    PublishStatus();
    return;
  }
  if (!(mcr_ & kMcrLoop)) {
    TakeModemStatus();
    MoveHeldByte();
  }
  Receive();
  UpdateInterrupt();
  Republish();
}

void Uart16550::Flush() {
  if (engaged_) wire_.Flush();
}

// Bytes the line has taken in but the FIFO has not (interrupts were off, or the line's
// rate paces them) sit in the line's buffer, not on its descriptor: a wait would not see
// them until the next tick.
int64_t Uart16550::DueMicros() const {
  if (!engaged_ || (mcr_ & kMcrLoop) || rx_.size() >= Capacity()) return INT64_MAX;
  return wire_.NextCharacterDue(CharacterMicros());
}

namespace {
std::array<Uart16550, 4>& Uarts() {
  static std::array<Uart16550, 4> uarts{Uart16550(1, 0x3F8, 4), Uart16550(2, 0x2F8, 3), Uart16550(3, 0x3E8, 4),
                                         Uart16550(4, 0x2E8, 3)};
  return uarts;
}
}  // namespace

Uart16550& ComUart(int com) { return Uarts()[static_cast<size_t>(std::clamp(com, 1, 4) - 1)]; }

void ResetUarts() {
  auto& u = Uarts();
  u[0] = Uart16550(1, 0x3F8, 4);
  u[1] = Uart16550(2, 0x2F8, 3);
  u[2] = Uart16550(3, 0x3E8, 4);
  u[3] = Uart16550(4, 0x2E8, 3);
}

}  // namespace pc
