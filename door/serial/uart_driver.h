// The UART driver: receive interrupt into a 1024-byte ring, flow-controlled sending,
// carrier test; DTR stays raised when the port is handed back.
#pragma once

#include <cstdint>

void OpenPort(int16_t port);
void SetPortParameters(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits);
void SetPortRate(int32_t rate);
void SetLineFormat(int16_t dataBits, int16_t parity, int16_t stopBits);
void SetFifoLevel(int16_t level);
void ClosePort();
bool PortByteWaiting();
uint16_t PortReadByte();
void PortSendByte(uint8_t c);
bool CarrierPresent();
void ReceiveHandler();
