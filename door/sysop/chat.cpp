/*
 * Runs a chat from start to end and puts the door's screen back. SysopChat saves cursor, colours
 * and cells, hands control to the split or line layout until that returns, then clears and
 * repaints. ChatPlacesText decides whether the placing helpers go through the door's routines or
 * write raw ANSI sequences.
 */
#include "door/sysop/chat.h"

#include <cstring>
#include <string>

#include "door/console/ansi_detect.h"
#include "door/console/door_console.h"
#include "door/console/screen_save.h"
#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "door/sysop/chat_layouts.h"
#include "door/sysop/sysop_keys.h"
#include "pc/machine.h"

bool InChat;
uint8_t ChatScreenSave[4000];
// Four rows of 80 cells, two bytes each: the lines a scrolled half keeps.
uint8_t ChatScrollSave[640];
bool ChatPlacesText;
int32_t ChatMinuteMark;

namespace {

const StateReset reset([] {
  InChat = false;
  std::memset(ChatScreenSave, 0, sizeof ChatScreenSave);
  std::memset(ChatScrollSave, 0, sizeof ChatScrollSave);
  ChatPlacesText = false;
  ChatMinuteMark = 0;
});

constexpr int64_t kTickMicros = 54'925;  // one BIOS timer tick

}  // namespace

bool ChatSpeaksAnsi() { return ChatPlacesText; }

void ChatGotoXY(int16_t column, int16_t row) {
  if (!ChatPlacesText) {
    DoorGotoXY(column, row);
    return;
  }
  DoorWrite("\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void ChatSetColour(int16_t foreground, int16_t background) {
  if (!ChatPlacesText) {
    DoorSetColour(foreground, background);
    return;
  }
  // Background sits in the high four bits: 14 on 1 gives 0x1E.
  DoorWrite(AnsiColourCode(static_cast<int16_t>(foreground | (background << 4))));
}

int32_t ChatClockSeconds(const ClockTimeOfDay& t) { return t.Hour * 3600 + t.Minute * 60 + t.Second; }

void ChatIdle() {
  pc::PrepareToWait();
  pc::Host().WaitUntil(pc::Host().NowMicros() + kTickMicros);
}

void SysopChat() {
  InChat = true;
  ChatMinuteMark = ChatClockSeconds(ClockTime());
  const int column = ConsoleCursorColumn();
  const int row = ConsoleCursorRow();
  const int16_t foreground = DoorForeground();
  const int16_t background = DoorBackground();
  SaveScreenRegion(1, 1, 80, 25, ChatScreenSave);

  // A terminal that answers the probe takes the sequences even when the drop file said
  // plain text, so the split screen is placed on its rows all the same.
  const bool split = DoorState.AnsiGraphics || DetectAnsi();
  // True only when the probe alone vouches for ANSI; set before the layout runs, because its first
  // cursor move depends on it.
  ChatPlacesText = split && !DoorState.AnsiGraphics;
  if (split)
    SplitScreenChat();
  else
    LineChat();

  // The sysop's ESC: the door window comes back as it was.
  InChat = false;
  // The delay keeps the notice readable before the clear below wipes it.
  if (!split) {
    DoorWriteLn();
    DoorWriteLn("Chat mode ended..........");
    ConsoleDelay(1000);
  }
  ChatSetColour(foreground, background);
  DoorClearScreen();
  RepaintCells(ChatScreenSave, DoorState.AnsiGraphics || ChatPlacesText);
  ChatSetColour(foreground, background);
  DoorWrite(" \b");
  ChatGotoXY(static_cast<int16_t>(column), static_cast<int16_t>(row));
  // Cleared last: the colour and cursor calls above still need the raw sequences.
  ChatPlacesText = false;
}
