// The two-sided console: everything shown goes to the local screen and, for a remote
// call, to the caller; every key comes from the local keyboard or the caller's line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void LocalWrite(std::string_view text);
void RemoteWrite(std::string_view text);
void DoorWrite(std::string_view text);
void DoorWriteLn(std::string_view text = {});
std::string AnsiColourCode(int16_t attribute);
void LocalSetColour(int16_t foreground, int16_t background);
void DoorSetColour(int16_t foreground, int16_t background);
int16_t DoorForeground();
int16_t DoorBackground();
void DoorClearScreen();
void DoorGotoXY(int16_t column, int16_t row);
uint8_t DoorReadKey();

// DoorReadKey's watchdog for a wait that takes no key (the board's lock): DoorWatchStart
// as a key wait starts (the time mark, the status bar, no idle ticks, the carrier), then
// DoorWatchPass once a pass: the carrier, idle minutes and the time left, then the time
// slice given up (a tick's pause without a multitasker). Both end the program with
// DoorReadKey's messages. The carrier is tested whatever bytes are waiting, since this
// wait reads none.
struct DoorWatch {
  int32_t mark = 0;
  int idleTicks = 0;
};
void DoorWatchStart(DoorWatch& watch);
void DoorWatchPass(DoorWatch& watch);
std::string DoorReadLine(int16_t maxLength);
