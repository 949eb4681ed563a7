// The 16550A's registers and their bits, as the datasheet names them: one table for the
// model of the chip and for the door's driver that programs it.
#pragma once

#include <cstdint>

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
inline constexpr uint8_t kIerWritable = 0x0F;      // bits 4-7 read as 0

inline constexpr uint8_t kIirNoInterrupt = 0x01;
inline constexpr uint8_t kIirModemStatus = 0x00;
inline constexpr uint8_t kIirThrEmpty = 0x02;
inline constexpr uint8_t kIirReceivedData = 0x04;
inline constexpr uint8_t kIirLineStatus = 0x06;
inline constexpr uint8_t kIirCharacterTimeout = 0x0C;
inline constexpr uint8_t kIirFifosEnabled = 0xC0;
inline constexpr uint8_t kIirIdMask = 0x07;  // the source; bit 3 adds the time-out to 04h

inline constexpr uint8_t kFcrEnable = 0x01;
inline constexpr uint8_t kFcrClearReceive = 0x02;
inline constexpr uint8_t kFcrClearTransmit = 0x04;
inline constexpr uint8_t kFcrTriggerMask = 0xC0;
inline constexpr uint8_t kFcrTrigger1 = 0x00;
inline constexpr uint8_t kFcrTrigger4 = 0x40;
inline constexpr uint8_t kFcrTrigger8 = 0x80;
inline constexpr uint8_t kFcrTrigger14 = 0xC0;
inline constexpr int kFcrTriggerShift = 6;

inline constexpr uint8_t kLcrWordLengthMask = 0x03;  // 5 + value data bits
inline constexpr uint8_t kLcrEightBits = 0x03;       // 8 data bits, 1 stop bit, no parity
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
inline constexpr uint8_t kMcrWritable = 0x1F;  // bits 5-7 read as 0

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
inline constexpr uint8_t kMsrDeltas = 0x0F;  // clear on read
inline constexpr uint8_t kMsrLines = 0xF0;   // the modem inputs as they stand

inline constexpr int kUartFifoSize = 16;
inline constexpr uint32_t kUartClockDivisorBase = 115200;  // 1.8432 MHz / 16

}  // namespace pc
