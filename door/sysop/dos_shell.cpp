// Alt+D: the sysop drops to a command shell and comes back to the door where it was.
#include <string>

#include "door/console/door_console.h"
#include "door/console/screen_save.h"
#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "door/sysop/chat.h"
#include "door/sysop/sysop_keys.h"
#include "pc/dos.h"
#include "pc/machine.h"

void DosShell() {
  // A shell is the door's own user's, often root's: it runs only on a terminal the sysop
  // vouched for (/L, --sysop-console). Elsewhere nothing happens and the caller is told
  // nothing; a watcher who pressed Alt+D is told why.
  if (!pc::Host().HasTerminal()) {
    pc::Host().TellSysop("No shell can run here: this door has no terminal of the sysop's.");
    return;
  }
  const int column = ConsoleCursorColumn();
  const int row = ConsoleCursorRow();
  const int16_t foreground = DoorForeground();
  const int16_t background = DoorBackground();
  SaveScreenRegion(1, 1, 80, 25, ShellScreenSave);

  DoorSetColour(14, 0);
  DoorWriteLn();
  DoorWriteLn("Your sysop has dropped to DOS.....");

  const uint8_t drive = pc::dos::GetDefaultDrive();
  std::string directory;
  const int notedError = pc::dos::GetCurrentDirectory(directory);

  // For the sysop only: the caller never sees this line.
  ConsoleAttribute = 7;
  ConsoleClearWindow();
  ConsoleWrite("Type EXIT to return to the door.....\r\n");

  // The caller's notice goes out and the screen is shown before the door stops for the
  // shell. A shell that cannot start is not reported: the door goes on as after a return.
  pc::PrepareToWait();
  (void)pc::dos::Exec(pc::dos::CommandShell());

  // Back where the door works; a directory that could not be noted cannot be gone back to.
  pc::dos::SetDefaultDrive(drive);
  if (notedError != 0) pc::dos::RunError(notedError);
  if (const int error = pc::dos::ChangeDirectory(directory); error != 0) pc::dos::RunError(error);

  RestoreScreenRegion(1, 1, 80, 25, ShellScreenSave);
  ConsoleMoveCursor(column, row);

  // Inside a chat the chat's own colour and cursor rules put its screen back.
  ChatSetColour(foreground, background);
  DoorClearScreen();
  RepaintCells(ShellScreenSave, DoorState.AnsiGraphics || ChatSpeaksAnsi());
  ChatSetColour(foreground, background);
  DoorWrite(" \b");
  ChatGotoXY(static_cast<int16_t>(column), static_cast<int16_t>(row));
}
