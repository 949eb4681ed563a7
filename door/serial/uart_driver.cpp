#include "door/serial/uart_driver.h"

#include <cstring>

#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "pc/io_bus.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/uart_registers.h"

bool PortIsOpen;
uint16_t UartBase;
uint8_t IrqVector;
uint8_t IrqMaskBit;
uint16_t PicBase;
bool IrqOnSlavePic;
pc::InterruptHandler SavedIrqVector;
uint8_t RxBuffer[kRxBufferSize];
uint16_t RxHead;
uint16_t RxTail;
bool CtsHandshake;
bool XonXoffHandshake;
bool XoffHeld;

namespace {

const StateReset reset([] {
  PortIsOpen = false;
  UartBase = 0;
  IrqVector = 0;
  IrqMaskBit = 0;
  PicBase = 0;
  IrqOnSlavePic = false;
  SavedIrqVector = nullptr;
  std::memset(RxBuffer, 0, sizeof RxBuffer);
  RxHead = 0;
  RxTail = 0;
  CtsHandshake = true;
  XonXoffHandshake = true;
  XoffHeld = false;
});

// The chip's registers and bits are the model's own names (pc/uart_registers.h).
using namespace pc;  // kUart*, kIer*, kLcr*, kMcr*, kLsr*, kMsr*, kFcr*, kIir*

constexpr uint8_t kDtrRtsOut2 = kMcrDtr | kMcrRts | kMcrOut2;
constexpr uint8_t kXoff = 19;
constexpr uint8_t kXon = 17;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint16_t kFirstPic = 0x20;
constexpr uint16_t kSecondPic = 0xA0;
constexpr int32_t kSendBudgetTicks = 2160;  // about 119 seconds of timer ticks

struct PortRow {
  uint16_t base;
  uint8_t vector;
  uint8_t maskBit;
};
constexpr PortRow kPortTable[5] = {
    {0, 0, 0},
    {0x3F8, 0x0C, 0x10},  // COM1, IRQ 4
    {0x2F8, 0x0B, 0x08},  // COM2, IRQ 3
    {0x3E8, 0x0C, 0x10},  // COM3, IRQ 4
    {0x2E8, 0x0B, 0x08},  // COM4, IRQ 3
};

uint8_t Reg(uint16_t offset) { return pc::In(static_cast<uint16_t>(UartBase + offset)); }
// A status register read in a wait loop that repeats while `(value & mask) == repeatOn`.
uint8_t PollReg(uint16_t offset, uint8_t mask, uint8_t repeatOn) {
  return pc::PollIn(static_cast<uint16_t>(UartBase + offset), mask, repeatOn);
}
void SetReg(uint16_t offset, uint8_t value) { pc::Out(static_cast<uint16_t>(UartBase + offset), value); }

// The low word of the BIOS tick count at 0040:006Ch. The loop's own port accesses have
// just brought it up to date (each is an entry into the machine).
uint16_t TickCount() { return pc::TickCountWord(); }

// The FIFO control write, for opening and closing as well as the public call.
void WriteFifoControl(int16_t level) {
  uint8_t value;
  switch (level) {
    case 1: value = kFcrEnable | kFcrTrigger1; break;
    case 4: value = kFcrEnable | kFcrTrigger4; break;
    case 8: value = kFcrEnable | kFcrTrigger8; break;
    case 14: value = kFcrEnable | kFcrTrigger14; break;
    default: value = 0; break;  // FIFO off
  }
  SetReg(kUartFcr, value);
}

// The two (three) timed waits of one send share one budget of tick changes.
class SendBudget {
 public:
  SendBudget() : last_(TickCount()) {}
  // One more look at the clock; false once the budget is spent.
  bool Spend() {
    const uint16_t now = TickCount();
    if (now != last_) {
      last_ = now;
      --left_;
    }
    return left_ > 0;
  }

 private:
  uint16_t last_;
  int32_t left_ = kSendBudgetTicks;
};

}  // namespace

void OpenPort(int16_t port) {
  if (PortIsOpen || port < 1 || port > 4) return;
  const int16_t irq = DoorState.IrqOverride;
  IrqOnSlavePic = irq > 7;
  PicBase = IrqOnSlavePic ? kSecondPic : kFirstPic;
  UartBase = kPortTable[port].base;
  if (irq == 0) {
    IrqVector = kPortTable[port].vector;
    IrqMaskBit = kPortTable[port].maskBit;
  } else {
    IrqVector = static_cast<uint8_t>(irq <= 7 ? irq + 0x08 : irq + 0x68);
    IrqMaskBit = static_cast<uint8_t>(1u << (irq % 8));
  }
  (void)Reg(kUartRbr);  // a stale byte and a stale interrupt are cleared
  (void)Reg(kUartIir);
  pc::DisableInterrupts();
  SavedIrqVector = pc::GetVector(IrqVector);
  pc::SetVector(IrqVector, &ReceiveHandler);
  RxHead = 0;
  RxTail = 0;
  SetReg(kUartMcr, Reg(kUartMcr) | kDtrRtsOut2);
  SetReg(kUartIer, kIerReceivedData);
  pc::Out(static_cast<uint16_t>(PicBase + 1), pc::In(static_cast<uint16_t>(PicBase + 1)) & static_cast<uint8_t>(~IrqMaskBit));
  pc::EnableInterrupts();
  WriteFifoControl(14);
  PortIsOpen = true;
}

void SetPortParameters(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits) {
  if (!PortIsOpen) return;
  SetPortRate(rate);
  SetLineFormat(dataBits, parity, stopBits);
}

void SetPortRate(int32_t rate) {
  if (!PortIsOpen || rate == 0) return;
  // No range test: above 115200 the divisor is 0, and rate 1 gives C200h (its low word).
  const uint16_t divisor = static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(kUartClockDivisorBase) / rate) & 0xFFFF);
  pc::DisableInterrupts();
  const uint8_t lineControl = Reg(kUartLcr);
  SetReg(kUartLcr, lineControl | kLcrDlab);
  SetReg(kUartDll, static_cast<uint8_t>(divisor));
  SetReg(kUartDlm, static_cast<uint8_t>(divisor >> 8));
  SetReg(kUartLcr, lineControl);
  pc::EnableInterrupts();
}

void SetLineFormat(int16_t dataBits, int16_t parity, int16_t stopBits) {
  if (!PortIsOpen) return;
  if (dataBits < 5 || dataBits > 8 || parity < 0 || parity > 2 || stopBits < 1 || stopBits > 2) return;
  uint8_t value = static_cast<uint8_t>(dataBits - 5);  // the word length field
  if (stopBits == 2) value |= kLcrTwoStopBits;
  if (parity == 1) value |= kLcrParityEnable | kLcrEvenParity;
  if (parity == 2) value |= kLcrParityEnable;  // odd
  pc::DisableInterrupts();
  SetReg(kUartLcr, value);
  pc::EnableInterrupts();
}

void SetFifoLevel(int16_t level) {
  if (PortIsOpen) WriteFifoControl(level);
}

void ClosePort() {
  if (!PortIsOpen) return;
  PortIsOpen = false;
  WriteFifoControl(0);
  pc::DisableInterrupts();
  pc::Out(static_cast<uint16_t>(PicBase + 1), pc::In(static_cast<uint16_t>(PicBase + 1)) | IrqMaskBit);
  SetReg(kUartIer, 0);
  SetReg(kUartMcr, Reg(kUartMcr) & static_cast<uint8_t>(~kMcrOut2));
  pc::SetVector(IrqVector, SavedIrqVector);
  pc::EnableInterrupts();
  // DTR stays as it is, so the modem keeps the call.
  SetReg(kUartMcr, Reg(kUartMcr) & static_cast<uint8_t>(~kMcrRts));
}

bool PortByteWaiting() {
  pc::Sync();  // an entry into the machine: a pending receive interrupt runs here
  return RxHead != RxTail;
}

uint16_t PortReadByte() {
  if (RxHead == RxTail) return 255;
  const uint8_t byte = RxBuffer[RxHead];
  RxHead = static_cast<uint16_t>((RxHead + 1) % kRxBufferSize);
  return byte;
}

namespace {

// PortSendByte's steps, compiled into the loop of PortSendBytes as well.
[[gnu::always_inline]] inline void SendByte(uint8_t c) {
  if (!PortIsOpen) return;
  SendBudget budget;
  SetReg(kUartMcr, Reg(kUartMcr) | kDtrRtsOut2);
  if (CtsHandshake) {
    while (!(PollReg(kUartMsr, kMsrCts, 0) & kMsrCts))
      if (!budget.Spend()) return;
  }
  if (XonXoffHandshake) {
    // A caller's XOFF holds sending only within the same budget; then the hold is let go.
    while (XoffHeld && (PollReg(kUartMsr, kMsrDcd, kMsrDcd) & kMsrDcd)) {
      if (!budget.Spend()) {
        XoffHeld = false;
        break;
      }
    }
  }
  while (!(PollReg(kUartLsr, kLsrThrEmpty, 0) & kLsrThrEmpty))
    if (!budget.Spend()) return;
  pc::DisableInterrupts();
  SetReg(kUartThr, c);
  pc::EnableInterrupts();
}

}  // namespace

void PortSendByte(uint8_t c) { SendByte(c); }

void PortSendBytes(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) SendByte(bytes[i]);
}

bool CarrierPresent() {
  // With no port open (a remote rate but no COM port) there is no line to carry a call.
  if (!PortIsOpen) return false;
  return (Reg(kUartMsr) & kMsrDcd) != 0;
}

void ReceiveHandler() {
  // With the FIFO on, the time-out (0Ch) has the received-data source's low bits.
  if ((Reg(kUartIir) & kIirIdMask) == kIirReceivedData) {
    do {
      const uint8_t byte = Reg(kUartRbr);
      if (XonXoffHandshake && byte == kXoff) {
        XoffHeld = true;
      } else if (XonXoffHandshake && byte == kXon) {
        XoffHeld = false;
      } else {
        XoffHeld = false;
        // A full ring (1023 unread) keeps what it holds; the new byte is dropped.
        const uint16_t next = static_cast<uint16_t>((RxTail + 1) % kRxBufferSize);
        if (next != RxHead) {
          RxBuffer[RxTail] = byte;
          RxTail = next;
        }
      }
    } while (Reg(kUartLsr) & kLsrDataReady);
  }
  if (IrqOnSlavePic) pc::Out(kSecondPic, kEndOfInterrupt);
  pc::Out(kFirstPic, kEndOfInterrupt);
}
