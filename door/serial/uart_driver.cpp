#include "door/serial/uart_driver.h"

#include <cstring>

#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "pc/io_bus.h"
#include "pc/machine.h"
#include "pc/memory.h"

bool PortIsOpen = false;
uint16_t UartBase = 0;
uint8_t IrqVector = 0;
uint8_t IrqMaskBit = 0;
uint16_t PicBase = 0;
bool IrqOnSlavePic = false;
pc::InterruptHandler SavedIrqVector = nullptr;
uint8_t RxBuffer[kRxBufferSize];
uint16_t RxHead = 0;
uint16_t RxTail = 0;
bool CtsHandshake = true;
bool XonXoffHandshake = true;
bool XoffHeld = false;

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

// UART registers, as offsets from UartBase.
constexpr uint16_t kReceiveBuffer = 0;  // transmit holding on write; divisor low with DLAB
constexpr uint16_t kInterruptEnable = 1;  // divisor high with DLAB
constexpr uint16_t kInterruptId = 2;      // FIFO control on write
constexpr uint16_t kLineControl = 3;
constexpr uint16_t kModemControl = 4;
constexpr uint16_t kLineStatus = 5;
constexpr uint16_t kModemStatus = 6;

constexpr uint8_t kDtrRtsOut2 = 0x0B;
constexpr uint8_t kOut2Off = 0xF7;
constexpr uint8_t kRtsOff = 0xFD;
constexpr uint8_t kReceivedDataOnly = 0x01;
constexpr uint8_t kDlab = 0x80;
constexpr uint8_t kDataReady = 0x01;
constexpr uint8_t kThrEmpty = 0x20;
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDcd = 0x80;
constexpr uint8_t kIdMask = 0x07;
constexpr uint8_t kIdReceivedData = 0x04;  // with the FIFO on, 0Ch (time-out) has the same low bits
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
void SetReg(uint16_t offset, uint8_t value) { pc::Out(static_cast<uint16_t>(UartBase + offset), value); }

// The low word of the BIOS tick count at 0040:006Ch. The loop's own port accesses have
// just brought it up to date (each is an entry into the machine).
uint16_t TickCount() { return pc::TickCountWord(); }

// The FIFO control write, for opening and closing as well as the public call.
void WriteFifoControl(int16_t level) {
  uint8_t value;
  switch (level) {
    case 1: value = 0x01; break;
    case 4: value = 0x41; break;
    case 8: value = 0x81; break;
    case 14: value = 0xC1; break;
    default: value = 0x00; break;  // FIFO off
  }
  SetReg(kInterruptId, value);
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
  (void)Reg(kReceiveBuffer);  // a stale byte and a stale interrupt are cleared
  (void)Reg(kInterruptId);
  pc::DisableInterrupts();
  SavedIrqVector = pc::GetVector(IrqVector);
  pc::SetVector(IrqVector, &ReceiveHandler);
  RxHead = 0;
  RxTail = 0;
  SetReg(kModemControl, Reg(kModemControl) | kDtrRtsOut2);
  SetReg(kInterruptEnable, kReceivedDataOnly);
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
  const uint16_t divisor = static_cast<uint16_t>(static_cast<uint32_t>(115200 / rate) & 0xFFFF);
  pc::DisableInterrupts();
  const uint8_t lineControl = Reg(kLineControl);
  SetReg(kLineControl, lineControl | kDlab);
  SetReg(kReceiveBuffer, static_cast<uint8_t>(divisor & 0xFF));
  SetReg(kInterruptEnable, static_cast<uint8_t>(divisor >> 8));
  SetReg(kLineControl, lineControl);
  pc::EnableInterrupts();
}

void SetLineFormat(int16_t dataBits, int16_t parity, int16_t stopBits) {
  if (!PortIsOpen) return;
  if (dataBits < 5 || dataBits > 8 || parity < 0 || parity > 2 || stopBits < 1 || stopBits > 2) return;
  uint8_t value = static_cast<uint8_t>(dataBits - 5);
  if (stopBits == 2) value |= 0x04;
  if (parity == 1) value |= 0x18;  // even
  if (parity == 2) value |= 0x08;  // odd
  pc::DisableInterrupts();
  SetReg(kLineControl, value);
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
  SetReg(kInterruptEnable, 0x00);
  SetReg(kModemControl, Reg(kModemControl) & kOut2Off);
  pc::SetVector(IrqVector, SavedIrqVector);
  pc::EnableInterrupts();
  // DTR stays as it is, so the modem keeps the call.
  SetReg(kModemControl, Reg(kModemControl) & kRtsOff);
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
  SetReg(kModemControl, Reg(kModemControl) | kDtrRtsOut2);
  if (CtsHandshake) {
    while (!(Reg(kModemStatus) & kCts))
      if (!budget.Spend()) return;
  }
  if (XonXoffHandshake) {
    // A caller's XOFF holds sending only within the same budget; then the hold is let go.
    while (XoffHeld && (Reg(kModemStatus) & kDcd)) {
      if (!budget.Spend()) {
        XoffHeld = false;
        break;
      }
    }
  }
  while (!(Reg(kLineStatus) & kThrEmpty))
    if (!budget.Spend()) return;
  pc::DisableInterrupts();
  SetReg(kReceiveBuffer, c);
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
  return (Reg(kModemStatus) & kDcd) != 0;
}

void ReceiveHandler() {
  if ((Reg(kInterruptId) & kIdMask) == kIdReceivedData) {
    do {
      const uint8_t byte = Reg(kReceiveBuffer);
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
    } while (Reg(kLineStatus) & kDataReady);
  }
  if (IrqOnSlavePic) pc::Out(kSecondPic, kEndOfInterrupt);
  pc::Out(kFirstPic, kEndOfInterrupt);
}
