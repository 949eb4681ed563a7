// Line chat: both sides type into one running text, for a caller without ANSI.
#include <string>

#include "door/console/door_console.h"
#include "door/console/screen_save.h"
#include "door/platform/console.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "door/state/exit_reason.h"
#include "door/sysop/chat.h"
#include "door/sysop/chat_layouts.h"
#include "door/sysop/status_bar.h"
#include "door/sysop/sysop_keys.h"
#include "pc/dos.h"

namespace {

constexpr int32_t kSecondsPerDay = 86400;

void Write(uint8_t c) { DoorWrite(std::string_view(reinterpret_cast<const char*>(&c), 1)); }

// What either side's byte does; ESC and 0 only reach here from the caller.
void Put(uint8_t c) {
  switch (c) {
    case 13:  // Enter: a blank line between lines
      DoorWriteLn();
      DoorWriteLn();
      break;
    case ' ':
    case 8:  // a backspace goes out as it is
      Write(c);
      break;
    default:
      LineChatPut(c);
      break;
  }
}

}  // namespace

void LineChat() {
  DoorWriteLn();
  DoorWriteLn("Chat mode entered..........");
  DoorWriteLn();
  for (;;) {
    const bool remote = DoorState.BaudRate != 0;
    if (remote && !CarrierPresent()) {
      NoteExitReason("carrier lost");
      pc::dos::Halt(0);
    }

    const int32_t now = ChatClockSeconds(ClockTime());
    const int32_t elapsed = now < ChatMinuteMark ? now + kSecondsPerDay - ChatMinuteMark : now - ChatMinuteMark;
    if (elapsed > 60) {
      DrawStatusBar(false);
      ChatMinuteMark = now;
    }

    bool busy = false;
    if (ConsoleKeyWaiting()) {
      busy = true;
      const uint8_t c = ReadLocalKey();
      if (c == 27) return;  // only the sysop ends a chat
      if (c != 0) Put(c);   // 0: a sysop key, already carried out
    }
    if (remote && PortByteWaiting()) {
      busy = true;
      Put(static_cast<uint8_t>(PortReadByte()));
    }
    if (!busy) ChatIdle();
  }
}

void LineChatPut(uint8_t c) {
  if (ConsoleCursorColumn() != 80) {
    Write(c);
    return;
  }
  // 79 characters on the line: the word after its last space moves to the next line.
  uint8_t line[158];
  const int16_t row = static_cast<int16_t>(ConsoleCursorRow());
  SaveScreenRegion(1, row, 79, row, line);
  int space = 79;
  while (space > 1 && line[(space - 1) * 2] != ' ') --space;
  if (space == 1) {  // no space after column 1: the byte wraps the line by itself
    Write(c);
    return;
  }
  for (int i = space; i < 79; ++i) DoorWrite("\b \b");
  DoorWriteLn(" ");
  for (int column = space + 1; column <= 79; ++column) Write(line[(column - 1) * 2]);
  Write(c);
}
