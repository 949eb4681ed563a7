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
std::string DoorReadLine(int16_t maxLength);
