// The wire side of a COM port's UART: the host line behind the port, how much more it
// takes, the 16-byte transmit FIFO on its way to it, the pacing of received characters at
// the programmed rate, and what the line was last told (DTR and RTS, rate and format), so
// that it is told only changes. The register core (uart16550) decides; this side carries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/lines/line.h"
#include "pc/uart_registers.h"

namespace pc {

class UartLineSide {
 public:
  explicit UartLineSide(int com) : com_(com) {}

  // The line wired to the port now; bytes waiting in the transmit FIFO reach it first.
  host::Line& Line();

  // The chip is first reached: what waited on the line before arrives at once.
  void Open(int64_t nowMicros);

  // --- Transmit ------------------------------------------------------------------------
  // Whether the line takes another byte now. It is asked again only once the room it gave
  // is used up, after a look, or when the wiring changed.
  bool CanTake();
  // Whether the room is known without asking the line.
  bool RoomKnown() const { return room_ > 0 && Current(); }
  // Room for this byte and the next: a byte may wait in the FIFO without more ado.
  bool RoomForQueued() const { return room_ > 1 && Current(); }
  // A byte the line has room for (CanTake was true), after what waits in the FIFO.
  void Send(uint8_t byte);
  // A byte into the transmit FIFO (RoomForQueued was true); a full FIFO goes to the line.
  void Queue(uint8_t byte) {
    if (fifoCount_ == kUartFifoSize) DeliverFifo();
    --room_;
    fifo_[fifoCount_++] = byte;
  }
  void ForgetRoom() { room_ = 0; }

  // --- Receive -------------------------------------------------------------------------
  // Up to `space` bytes that have arrived and may, at `perCharMicros` a character (0: no
  // pacing), be in the chip by now; how many went into `dest`.
  size_t Receive(uint8_t* dest, size_t space, int64_t perCharMicros);
  size_t Available() { return Line().Available(); }
  // When the next paced character may arrive, for a wait to end then (INT64_MAX: none waits).
  int64_t NextCharacterDue(int64_t perCharMicros) const;

  // --- Modem lines, rate and format ----------------------------------------------------
  host::ModemStatus Status() { return Line().Status(); }
  void TellModemControl(bool dtr, bool rts);
  void TellFormat(const host::LineSettings& settings);
  bool ModemControlTold() const { return modemControlTold_; }

  // --- The machine's looks and waits ---------------------------------------------------
  // Take in what the far side sent; the room is asked afresh after every look.
  void Poll();
  bool Settled() { return Line().Settled(); }
  void Flush() { Line().Flush(); }

 private:
  bool Current() const { return line_ && generation_ == host::LineWiringGeneration(); }
  void DeliverFifo();

  int com_;
  host::Line* line_ = nullptr;
  host::Line* sender_ = nullptr;  // line_->Sender(): where transmitted bytes go
  uint32_t generation_ = 0;       // the wiring line_ was looked up in
  size_t room_ = 0;               // bytes the line said it takes, less those sent since
  uint8_t fifo_[kUartFifoSize] = {};  // bytes the line has room for, on their way to it
  int fifoCount_ = 0;

  // Reception is paced at the programmed rate: a FIFO's worth may wait, the rest arrives
  // one character time apart, as it would on the wire.
  double receiveCredit_ = kUartFifoSize;  // characters that may arrive now
  int64_t lastCreditMicros_ = 0;

  bool modemControlTold_ = false;
  bool toldDtr_ = false, toldRts_ = false;
  bool formatTold_ = false;
  host::LineSettings toldSettings_;
};

}  // namespace pc
