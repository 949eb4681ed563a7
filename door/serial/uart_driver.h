// The UART driver: receive interrupt into a 1024-byte ring, flow-controlled sending,
// carrier test; DTR stays raised when the port is handed back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/cpu.h"

void OpenPort(int16_t port);
void SetPortParameters(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits);
void SetPortRate(int32_t rate);
void SetLineFormat(int16_t dataBits, int16_t parity, int16_t stopBits);
void SetFifoLevel(int16_t level);
void ClosePort();
bool PortByteWaiting();
uint16_t PortReadByte();
void PortSendByte(uint8_t c);
// Each byte in turn, as PortSendByte of each.
void PortSendBytes(const uint8_t* bytes, size_t count);
bool CarrierPresent();
void ReceiveHandler();

// The driver's state, part of the door's global state.
inline constexpr int kRxBufferSize = 1024;
extern bool PortIsOpen;
extern uint16_t UartBase;
extern uint8_t IrqVector;
extern uint8_t IrqMaskBit;
extern uint16_t PicBase;
extern bool IrqOnSlavePic;
extern pc::InterruptHandler SavedIrqVector;
extern uint8_t RxBuffer[kRxBufferSize];
extern uint16_t RxHead;  // written only by the reader
extern uint16_t RxTail;  // written only by the handler
extern bool CtsHandshake;
extern bool XonXoffHandshake;
extern bool XoffHeld;
