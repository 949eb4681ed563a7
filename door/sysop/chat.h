// Chat between the sysop and the caller: split screen or line chat.
#pragma once

#include <cstdint>
#include <string>

extern bool InChat;
extern uint8_t ChatScreenSave[4000];
extern uint8_t ChatScrollSave[640];

void SysopChat();
void ScrollChatHalf(int16_t colour);
void WrapWord(const std::string& lineText, std::string& carried, uint8_t c);
void LineChatPut(uint8_t c);

// True while a split-screen chat runs for a caller whose terminal answered the ANSI probe
// although the drop file asked for plain text: the chat then places its text itself.
bool ChatSpeaksAnsi();
// DoorGotoXY and DoorSetColour, or the same sequences regardless while ChatSpeaksAnsi.
void ChatGotoXY(int16_t column, int16_t row);
void ChatSetColour(int16_t foreground, int16_t background);
