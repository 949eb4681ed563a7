#include "pc/uart_line_side.h"

#include <algorithm>

#include "pc/machine.h"

namespace pc {

// The line is looked up again only when the wiring changed: this runs on most accesses.
host::Line& UartLineSide::Line() {
  if (fifoCount_ > 0) DeliverFifo();
  if (!Current()) {
    line_ = &host::LineForPort(com_, Host());
    sender_ = &line_->Sender();
    generation_ = host::LineWiringGeneration();  // after the call: opening a line changes it
    room_ = 0;
  }
  return *line_;
}

// The FIFO's bytes go to the line they were written for; a line unwired since (it may be
// gone) loses them.
void UartLineSide::DeliverFifo() {
  const int count = fifoCount_;
  fifoCount_ = 0;
  if (sender_ && generation_ == host::LineWiringGeneration()) sender_->WriteBytes(fifo_, static_cast<size_t>(count));
}

void UartLineSide::Open(int64_t nowMicros) {
  (void)Line();
  lastCreditMicros_ = nowMicros;
  receiveCredit_ = kUartFifoSize;
}

bool UartLineSide::CanTake() {
  if (!RoomKnown()) {
    (void)Line();
    room_ = sender_->Room();
  }
  return room_ > 0;
}

void UartLineSide::Send(uint8_t byte) {
  --room_;
  (void)Line();  // what waits in the FIFO goes first
  sender_->Write(byte);
}

size_t UartLineSide::Receive(uint8_t* dest, size_t space, int64_t perCharMicros) {
  host::Line& line = Line();
  size_t n = std::min(line.Available(), space);
  if (n == 0) return 0;
  if (perCharMicros > 0) {
    const int64_t now = Host().NowMicros();
    receiveCredit_ = std::min(receiveCredit_ + static_cast<double>(now - lastCreditMicros_) / static_cast<double>(perCharMicros),
                              static_cast<double>(kUartFifoSize));
    lastCreditMicros_ = now;
    n = std::min(n, static_cast<size_t>(receiveCredit_));
    receiveCredit_ -= static_cast<double>(n);
  } else {
    lastCreditMicros_ = Host().NowMicros();
  }
  return n > 0 ? line.Read(dest, n) : 0;
}

int64_t UartLineSide::NextCharacterDue(int64_t perCharMicros) const {
  if (host::LineForPort(com_, Host()).Available() == 0) return INT64_MAX;
  if (perCharMicros <= 0 || receiveCredit_ >= 1) return 0;
  return lastCreditMicros_ + static_cast<int64_t>((1 - receiveCredit_) * static_cast<double>(perCharMicros)) + 1;
}

void UartLineSide::TellModemControl(bool dtr, bool rts) {
  if (modemControlTold_ && dtr == toldDtr_ && rts == toldRts_) return;
  modemControlTold_ = true;
  toldDtr_ = dtr;
  toldRts_ = rts;
  Line().SetModemControl(dtr, rts);
}

void UartLineSide::TellFormat(const host::LineSettings& s) {
  if (formatTold_ && s.divisor == toldSettings_.divisor && s.dataBits == toldSettings_.dataBits &&
      s.parity == toldSettings_.parity && s.stopBits == toldSettings_.stopBits &&
      s.sendingBreak == toldSettings_.sendingBreak)
    return;
  formatTold_ = true;
  toldSettings_ = s;
  Line().SetFormat(s);
}

void UartLineSide::Poll() {
  Line().Poll();
  ForgetRoom();
}

}  // namespace pc
