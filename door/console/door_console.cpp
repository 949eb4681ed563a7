#include "door/console/door_console.h"

#include "door/console/ansi.h"
#include "door/platform/console.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "door/sysop/sysop_keys.h"

void LocalWrite(std::string_view text) {
  for (char c : text) AnsiWriteChar(static_cast<uint8_t>(c));
}
void RemoteWrite(std::string_view text) {
  for (char c : text) PortSendByte(static_cast<uint8_t>(c));
}
void DoorWrite(std::string_view text) {
  LocalWrite(text);
  if (DoorState.BaudRate != 0) RemoteWrite(text);
}
void DoorWriteLn(std::string_view text) {
  DoorWrite(text);
  DoorWrite("\r\n");
}
std::string AnsiColourCode(int16_t) { return {}; }
void LocalSetColour(int16_t, int16_t) {}
void DoorSetColour(int16_t, int16_t) {}
int16_t DoorForeground() { return ConsoleAttribute & 15; }
int16_t DoorBackground() { return ConsoleAttribute >> 4; }
void DoorClearScreen() { DoorWrite("\f"); }
void DoorGotoXY(int16_t, int16_t) {}
uint8_t DoorReadKey() {
  for (;;) {
    const uint8_t c = ReadLocalKey();
    if (c) return c;
  }
}
std::string DoorReadLine(int16_t maxLength) {
  std::string line;
  for (;;) {
    const uint8_t c = DoorReadKey();
    if (c == 13) break;
    if (static_cast<int16_t>(line.size()) < maxLength) line.push_back(static_cast<char>(c));
  }
  DoorWriteLn();
  return line;
}
