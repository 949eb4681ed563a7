#include "door/sysop/chat.h"

bool InChat = false;
uint8_t ChatScreenSave[4000];
uint8_t ChatScrollSave[640];

void SysopChat() {}
void ScrollChatHalf(int16_t) {}
void WrapWord(const std::string&, std::string& carried, uint8_t) { carried.clear(); }
void LineChatPut(uint8_t) {}
