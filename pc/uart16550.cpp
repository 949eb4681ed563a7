#include "pc/uart16550.h"

#include <algorithm>
#include <array>

#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/pic8259.h"

namespace pc {

Uart16550::Uart16550(int comNumber, uint16_t base, int irq) : com_(comNumber), base_(base), irq_(irq) {}

void Uart16550::SetIrq(int irq) {
  ThePics().SetIrq(irq_, com_, false);
  irq_ = irq;
  irqTold_ = false;
  UpdateInterrupt();
}

// The line is looked up again only when the wiring changed: this runs on most accesses.
host::Line& Uart16550::TheLine() {
  TakeSinkBytes();
  if (txCount_ > 0) DrainTransmitFifo();
  if (!line_ || lineGeneration_ != host::LineWiringGeneration()) {
    line_ = &host::LineForPort(com_, Host());
    sender_ = &line_->Sender();
    lineGeneration_ = host::LineWiringGeneration();  // after the call: opening a line changes it
    ForgetRoom();
  }
  return *line_;
}

// The transmit FIFO's bytes go to the line they were written for; a line unwired since
// (it may be gone) loses them.
void Uart16550::DrainTransmitFifo() {
  TakeSinkBytes();
  const int count = txCount_;
  txCount_ = 0;
  if (sender_ && lineGeneration_ == host::LineWiringGeneration()) sender_->WriteBytes(txFifo_, static_cast<size_t>(count));
  OfferSink();  // from the FIFO's start again
}

// Bytes the bus stored are THR writes the quick way (see Out): the line's room goes down
// by as many, and THRE is set again.
void Uart16550::TakeSinkBytes() {
  if (!sink_.next) return;
  const int stored = static_cast<int>(sink_.next - (txFifo_ + txCount_));
  if (stored <= 0) return;
  txCount_ += stored;
  lineRoom_ -= static_cast<size_t>(stored);
  thrInterrupt_ = true;
}

// While a THR write may go the quick way, the bus stores it itself, up to the end of the
// FIFO and short of the line's last byte of room.
void Uart16550::OfferSink() {
  const uint16_t thr = static_cast<uint16_t>(base_ + kUartThr);
  if (!MayTransmitQuickly()) {
    sink_ = WriteSink{};
    CloseWriteSink(thr);
    return;
  }
  const size_t fifoSpace = static_cast<size_t>(kUartFifoSize - txCount_);
  const size_t take = std::min(fifoSpace, lineRoom_ - 1);
  sink_.next = txFifo_ + txCount_;
  sink_.end = sink_.next + take;
  OpenWriteSink(thr, &sink_);
}

void Uart16550::ForgetRoom() {
  TakeSinkBytes();
  lineRoom_ = 0;
  OfferSink();  // no room known: closed
}

bool Uart16550::MayTransmitQuickly() const {
  return quickTransmit_ && lineRoom_ > 1 && lineGeneration_ == host::LineWiringGeneration();
}

bool Uart16550::LineCanTake() {
  if (lineRoom_ == 0 || lineGeneration_ != host::LineWiringGeneration()) {
    TheLine();
    lineRoom_ = sender_->Room();
  }
  return lineRoom_ > 0;
}

// The line is opened when the driver first reaches for the chip, not at power-on.
void Uart16550::Engage() {
  if (engaged_) return;
  engaged_ = true;
  host::Line& line = TheLine();
  lastCreditMicros_ = Host().NowMicros();
  receiveCredit_ = kUartFifoSize;  // what waited on the line before the open arrives at once
  TakeModemStatus();
  msr_ &= 0xF0;  // the state found at open is no change
  (void)line;
  PublishControl();
  UpdateInterrupt();
}

uint8_t Uart16550::In(uint16_t port) {
  TakeSinkBytes();
  Engage();
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  uint8_t value = 0xFF;
  switch (port - base_) {
    case kUartRbr:
      if (dlab) {
        value = static_cast<uint8_t>(divisor_ & 0xFF);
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
      const bool empty = !held_ && ((mcr_ & kMcrLoop) || LineCanTake());
      if (empty) value |= kLsrThrEmpty | kLsrTransmitterEmpty;
      break;
    }
    case kUartMsr:
      value = msr_;
      msr_ &= 0xF0;  // delta bits clear on read
      break;
    case kUartScr:
      value = scr_;
      break;
    default:
      break;
  }
  // A read reaches the chip only when the bus could not answer it: publish afresh.
  PublishControl();
  UpdateInterrupt();
  return value;
}

void Uart16550::Out(uint16_t port, uint8_t value) {
  TakeSinkBytes();
  // A byte the line takes at once, with room left for the next, changes only the THRE
  // source: while that interrupt is disabled, nothing the CPU or the bus sees changes.
  // It waits in the transmit FIFO, which goes to the line once full and before anything
  // else reaches the line.
  if (port == base_ + kUartThr && MayTransmitQuickly()) {
    if (txCount_ == kUartFifoSize) DrainTransmitFifo();
    --lineRoom_;
    txFifo_[txCount_++] = value;
    thrInterrupt_ = true;
    OfferSink();
    return;
  }
  WriteRegister(port, value);
}

void Uart16550::WriteRegister(uint16_t port, uint8_t value) {
  Engage();
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (port - base_) {
    case kUartThr:
      if (dlab) divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
      else Transmit(value);
      break;
    case kUartIer:
      if (dlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
      } else {
        // Enabling the THRE interrupt while THR is empty raises it at once (16550A datasheet).
        if ((value & kIerThrEmpty) && !(ier_ & kIerThrEmpty) && !held_) thrInterrupt_ = true;
        ier_ = value & 0x0F;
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
      trigger_ = enable ? kTrigger[(value & kFcrTriggerMask) >> 6] : 1;
      break;
    }
    case kUartLcr:
      lcr_ = value;
      if (!(lcr_ & kLcrDlab)) TellFormat();  // the divisor is complete once DLAB is back
      break;
    case kUartMcr: {
      // The driver raises DTR, RTS and OUT2 again before every byte: a write that changes
      // nothing has nothing to tell the line (its status is taken on the next poll).
      const uint8_t old = mcr_;
      mcr_ = value & 0x1F;
      if (mcr_ == old && modemControlTold_) return;
      TellModemControl();
      TakeModemStatus();
      break;
    }
    case kUartScr:
      scr_ = value;
      break;
    default:  // LSR and MSR are read-only here
      break;
  }
  if (port - base_ != kUartThr || dlab) PublishControl();
  UpdateInterrupt();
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
  if (LineCanTake()) {
    --lineRoom_;
    TheLine();  // what waits in the FIFO goes first
    sender_->Write(byte);
    thrInterrupt_ = true;
  } else {
    held_ = byte;
  }
}

void Uart16550::MoveHeldByte() {
  if (held_ && LineCanTake()) {
    --lineRoom_;
    TheLine();
    sender_->Write(*held_);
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

void Uart16550::Receive(host::Line& line) {
  if (mcr_ & kMcrLoop) return;  // the receiver listens to the transmitter only
  const int space = Capacity() - rx_.size();
  // With the CPU's interrupt flag clear (a handler running, a driver's CLI section) the
  // next bytes wait on the line: on the PC those few microseconds pass between two
  // characters, while a simulated clock may creep a whole tick per register read.
  size_t available = space > 0 && InterruptsEnabled() ? line.Available() : 0;
  if (available > 0) {
    size_t n = std::min(available, static_cast<size_t>(space));
    const int64_t perChar = CharacterMicros();
    if (perChar > 0) {
      const int64_t now = Host().NowMicros();
      receiveCredit_ = std::min(receiveCredit_ + static_cast<double>(now - lastCreditMicros_) / static_cast<double>(perChar),
                                static_cast<double>(kUartFifoSize));
      lastCreditMicros_ = now;
      n = std::min(n, static_cast<size_t>(receiveCredit_));
      receiveCredit_ -= static_cast<double>(n);
    } else {
      lastCreditMicros_ = Host().NowMicros();
    }
    if (n > 0) {
      uint8_t bytes[kUartFifoSize];
      n = line.Read(bytes, n);
      for (size_t i = 0; i < n; ++i) rx_.push_back(bytes[i]);
      timeoutInterrupt_ = false;
      available = line.Available();
    }
  }
  // The line has fallen silent with bytes below the trigger level: the FIFO time-out
  // (the chip waits four character times; here the line's silence stands for them).
  if (fifoEnabled_ && available == 0 && !rx_.empty() && rx_.size() < trigger_)
    timeoutInterrupt_ = true;
}

void Uart16550::TakeModemStatus() {
  uint8_t state = 0;
  if (mcr_ & kMcrLoop) {  // loop-back: the modem inputs follow the outputs
    if (mcr_ & kMcrRts) state |= kMsrCts;
    if (mcr_ & kMcrDtr) state |= kMsrDsr;
    if (mcr_ & kMcrOut1) state |= kMsrRi;
    if (mcr_ & kMcrOut2) state |= kMsrDcd;
  } else {
    const host::ModemStatus s = TheLine().Status();
    if (s.cts) state |= kMsrCts;
    if (s.dsr) state |= kMsrDsr;
    if (s.ri) state |= kMsrRi;
    if (s.dcd) state |= kMsrDcd;
  }
  const uint8_t old = msr_ & 0xF0;
  uint8_t delta = msr_ & 0x0F;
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

void Uart16550::TellFormat() {
  const host::LineSettings s = Settings();
  if (formatTold_ && s.divisor == toldSettings_.divisor && s.dataBits == toldSettings_.dataBits &&
      s.parity == toldSettings_.parity && s.stopBits == toldSettings_.stopBits &&
      s.sendingBreak == toldSettings_.sendingBreak)
    return;
  formatTold_ = true;
  toldSettings_ = s;
  TheLine().SetFormat(s);
}

// The line hears DTR and RTS only once the door writes MCR, so a call the BBS handed
// over keeps its DTR until then. Loop-back forces the outputs inactive.
void Uart16550::TellModemControl() {
  const bool loop = (mcr_ & kMcrLoop) != 0;
  const bool dtr = !loop && (mcr_ & kMcrDtr);
  const bool rts = !loop && (mcr_ & kMcrRts);
  if (modemControlTold_ && dtr == toldDtr_ && rts == toldRts_) return;
  modemControlTold_ = true;
  toldDtr_ = dtr;
  toldRts_ = rts;
  TheLine().SetModemControl(dtr, rts);
}

uint8_t Uart16550::Identify() const {
  const bool receivedReady = fifoEnabled_ ? rx_.size() >= trigger_ : !rx_.empty();
  if ((ier_ & kIerLineStatus) && lsrErrors_) return kIirLineStatus;
  if ((ier_ & kIerReceivedData) && receivedReady) return kIirReceivedData;
  if ((ier_ & kIerReceivedData) && timeoutInterrupt_ && !rx_.empty()) return kIirCharacterTimeout;
  if ((ier_ & kIerThrEmpty) && thrInterrupt_) return kIirThrEmpty;
  if ((ier_ & kIerModemStatus) && (msr_ & 0x0F)) return kIirModemStatus;
  return kIirNoInterrupt;
}

// The registers a read returns unchanged, for the bus to answer, after a write to one
// of them; and the MCR value whose write changes nothing. RBR and IIR always reach the
// chip: reading them takes a byte or clears a source.
void Uart16550::PublishControl() {
  if (!engaged_) return;  // the first access engages the line: it must reach the chip
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  PublishRead(static_cast<uint16_t>(base_ + kUartIer), dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_);
  PublishRead(static_cast<uint16_t>(base_ + kUartLcr), lcr_);
  PublishRead(static_cast<uint16_t>(base_ + kUartMcr), mcr_);
  PublishRead(static_cast<uint16_t>(base_ + kUartScr), scr_);
  if (modemControlTold_) PublishIdleWrite(static_cast<uint16_t>(base_ + kUartMcr), mcr_);
  else WithdrawIdleWrite(static_cast<uint16_t>(base_ + kUartMcr));
}

// The status registers likewise, after every change: LSR while it holds no errors and
// the line's room is known, MSR while it holds no deltas.
void Uart16550::PublishStatus() {
  if (!engaged_) return;
  const bool loop = (mcr_ & kMcrLoop) != 0;
  const bool roomKnown = held_ || loop || (lineRoom_ > 0 && lineGeneration_ == host::LineWiringGeneration());
  if (lsrErrors_ == 0 && roomKnown) {
    uint8_t lsr = rx_.empty() ? 0 : kLsrDataReady;
    if (!held_) lsr |= kLsrThrEmpty | kLsrTransmitterEmpty;
    PublishRead(static_cast<uint16_t>(base_ + kUartLsr), lsr);
  } else {
    WithdrawRead(static_cast<uint16_t>(base_ + kUartLsr));
  }
  if (msr_ & 0x0F) WithdrawRead(static_cast<uint16_t>(base_ + kUartMsr));
  else PublishRead(static_cast<uint16_t>(base_ + kUartMsr), msr_);
}

void Uart16550::UpdateInterrupt() {
  PublishStatus();
  quickTransmit_ = engaged_ && !(lcr_ & kLcrDlab) && !(ier_ & kIerThrEmpty) && !held_ && !(mcr_ & kMcrLoop);
  OfferSink();
  const uint8_t id = Identify();
  // OUT2 drives the PC's tri-state buffer on the IRQ line; in loop-back OUT2 is held inactive.
  const bool gate = (mcr_ & kMcrOut2) && !(mcr_ & kMcrLoop);
  const bool out = gate && id != kIirNoInterrupt;
  if (out == irqOut_ && irqTold_) return;  // the controller sees its input unchanged
  irqOut_ = out;
  irqTold_ = true;
  ThePics().SetIrq(irq_, com_, irqOut_);
}

void Uart16550::Poll() {
  if (!engaged_) return;
  host::Line& line = TheLine();
  line.Poll();
  ForgetRoom();  // asked afresh after every look
  // Nothing arrived, nothing held either way, the modem lines as they were: every
  // register stays as it is but LSR, whose THRE waits for the line's answer.
  if (!(mcr_ & kMcrLoop) && !held_ && rx_.empty() && line.Settled()) {
    PublishStatus();
    return;
  }
  if (!(mcr_ & kMcrLoop)) {
    TakeModemStatus();
    MoveHeldByte();
  }
  Receive(line);
  UpdateInterrupt();
}

void Uart16550::Flush() {
  if (engaged_) TheLine().Flush();
}

// Bytes the line has taken in but the FIFO has not (interrupts were off, or the line's
// rate paces them) sit in the line's buffer, not on its descriptor: a wait would not see
// them until the next tick.
int64_t Uart16550::DueMicros() const {
  if (!engaged_ || (mcr_ & kMcrLoop) || rx_.size() >= Capacity()) return INT64_MAX;
  if (host::LineForPort(com_, Host()).Available() == 0) return INT64_MAX;
  const int64_t perChar = CharacterMicros();
  if (perChar <= 0 || receiveCredit_ >= 1) return 0;
  return lastCreditMicros_ + static_cast<int64_t>((1 - receiveCredit_) * static_cast<double>(perChar)) + 1;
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
