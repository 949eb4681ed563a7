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
