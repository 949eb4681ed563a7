// Split-screen chat: the sysop types in rows 1 to 10, the caller in rows 12 to 21.
#include <string>

#include "door/console/door_console.h"
#include "door/console/screen_save.h"
#include "door/platform/console.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "door/sysop/chat.h"
#include "door/sysop/chat_layouts.h"

namespace {

constexpr int16_t kSysopColour = 15;   // white
constexpr int16_t kCallerColour = 11;  // light cyan
constexpr int16_t kRuleColour = 14;    // yellow
constexpr int16_t kTitleColour = 10;   // light green
constexpr int kLineCells = 79;         // column 80 stays empty, so no terminal wraps by itself

// One half of the screen and the cursor of the side that types in it.
struct ChatHalf {
  int16_t colour;
  int16_t scrollRow;    // a new line reaching this row scrolls the half
  int16_t resumeRow;    // and goes on here, below the four rows kept
  int16_t column, row;
};

enum class Side { kNone, kSysop, kCaller };

void Write(uint8_t c) { DoorWrite(std::string_view(reinterpret_cast<const char*>(&c), 1)); }

void NewLine(ChatHalf& half) {
  half.column = 1;
  if (++half.row == half.scrollRow) {
    ScrollChatHalf(half.colour);
    half.row = half.resumeRow;
  }
}

// A byte typed into a half: a new line, a backspace, text, or the wrap of a full line.
void TypeInto(ChatHalf& half, uint8_t c) {
  if (c == 13 || (c == ' ' && half.column == kLineCells)) {  // a new line; the space is not written
    NewLine(half);
    ChatGotoXY(half.column, half.row);
  } else if (c == 8) {  // backspace, never past column 1
    if (half.column != 1) {
      DoorWrite("\b \b");
      --half.column;
    }
  } else if (half.column <= kLineCells) {
    Write(c);
    ++half.column;
  } else {  // the line is full: its last word moves down with the byte
    SaveScreenRegion(1, half.row, 80, half.row, ChatScrollSave);
    std::string lineText(kLineCells, ' ');
    for (int i = 0; i < kLineCells; ++i) lineText[i] = static_cast<char>(ChatScrollSave[i * 2]);
    std::string carried;
    WrapWord(lineText, carried, c);
    NewLine(half);
    ChatGotoXY(1, half.row);
    DoorWrite(carried);
    half.column = static_cast<int16_t>(carried.size() + 1);
  }
}

// The side that types now gets its colour and its cursor back.
void TakeTurn(Side side, Side& last, const ChatHalf& half) {
  if (last == side) return;
  last = side;
  ChatSetColour(half.colour, 0);
  ChatGotoXY(half.column, half.row);
}

}  // namespace

void SplitScreenChat() {
  DoorWrite("\f");
  ChatGotoXY(1, 11);
  ChatSetColour(kRuleColour, 0);
  DoorWrite(std::string(80, '\xCD'));
  ChatGotoXY(33, 11);
  DoorWrite("[");
  ChatSetColour(kTitleColour, 0);
  DoorWrite(" Chat Mode ");
  ChatSetColour(kRuleColour, 0);
  DoorWrite("]");
  ChatGotoXY(1, 1);
  ChatSetColour(kSysopColour, 0);

  ChatHalf sysop{kSysopColour, 11, 5, 1, 1};
  ChatHalf caller{kCallerColour, 22, 16, 1, 12};
  Side last = Side::kNone;
  for (;;) {
    if (ConsoleKeyWaiting()) {
      const uint8_t c = DoorReadKey();
      if (c == 12 || c == 0) continue;  // form feed and 0 from the sysop: ignored
      TakeTurn(Side::kSysop, last, sysop);
      if (c == 27) return;  // only the sysop ends a chat
      TypeInto(sysop, c);
    } else if (DoorState.BaudRate != 0 && PortByteWaiting()) {
      const uint8_t c = DoorReadKey();
      if (c == 12) continue;  // a form feed would clear both screens
      TakeTurn(Side::kCaller, last, caller);
      TypeInto(caller, c);
    } else {
      ChatIdle();
    }
  }
}

void ScrollChatHalf(int16_t colour) {
  const int16_t keptTop = colour == kSysopColour ? 7 : 18;
  const int16_t home = colour == kSysopColour ? 1 : 12;
  SaveScreenRegion(1, keptTop, 80, static_cast<int16_t>(keptTop + 3), ChatScrollSave);
  ChatGotoXY(1, home);
  for (int i = 0; i < 10; ++i) DoorWriteLn("\x1B[K");
  ChatGotoXY(1, home);
  ChatSetColour(colour, 0);
  for (int cell = 0; cell < 4 * 80; ++cell) Write(ChatScrollSave[cell * 2]);
}

void WrapWord(const std::string& lineText, std::string& carried, uint8_t c) {
  carried.clear();
  if (c == ' ') return;  // the new line starts empty
  const size_t space = lineText.rfind(' ');
  if (space == std::string::npos) {  // one long word: the byte starts the next line alone
    DoorWriteLn();
    carried.push_back(static_cast<char>(c));
    return;
  }
  // Erase the space and the word after it; the word goes on at the next line.
  for (size_t i = space; i < lineText.size(); ++i) DoorWrite("\b \b");
  carried = lineText.substr(space + 1);
  carried.push_back(static_cast<char>(c));
}
