#include "door/serial/uart_driver.h"

void OpenPort(int16_t) {}
void SetPortParameters(int32_t, int16_t, int16_t, int16_t) {}
void SetPortRate(int32_t) {}
void SetLineFormat(int16_t, int16_t, int16_t) {}
void SetFifoLevel(int16_t) {}
void ClosePort() {}
bool PortByteWaiting() { return false; }
uint16_t PortReadByte() { return 255; }
void PortSendByte(uint8_t) {}
bool CarrierPresent() { return false; }
void ReceiveHandler() {}
