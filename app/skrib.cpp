#include "app/skrib.h"

#include <string>

#include "app/board_lock.h"
#include "app/event_log.h"
#include "door/console/ansi_detect.h"
#include "door/console/door_console.h"
#include "door/console/text_display.h"
#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "pc/dos.h"
#include "pc/dos_files.h"

SkribSettingsRecord SkribSettings;
SkribEntry CurrentEntry;
bool WantsToView;
int16_t EntryCount;

namespace {

const StateReset reset([] {
  SkribSettings = {};
  CurrentEntry = {};
  WantsToView = false;
  EntryCount = 0;
});

constexpr char kDoorTitle[] = "The Skrib v5.2";
const std::string kRuledLine(78, '\xC4');
constexpr char kCredit1[] = "Skrib board ";
constexpr char kCredit2[] = "Skrib door library ";
constexpr char kCredit3[] = " the Skrib project";
constexpr char kClosingRemark[] = "Your mark is on the wall. The paint is still wet, so don't lean on it!";
constexpr char kBoardBusy[] = "The board is busy right now, so your line was not saved. Sorry!";
constexpr int kPauseMillis = 2000;

// A failed file operation ends the program with the DOS error as its exit code.
void Check(int err) {
  if (err) pc::dos::RunError(err);
}

// Yes/no answers: one key, only a to z upper-cased.
uint8_t ReadAnswerKey() {
  const uint8_t key = DoorReadKey();
  return (key >= 'a' && key <= 'z') ? static_cast<uint8_t>(key - 'a' + 'A') : key;
}

void WriteRuledLine() {
  DoorSetColour(SkribSettings.RuleColour, 0);
  DoorWriteLn(kRuledLine);
}

// An entry's text as the board shows it. With the board's colour codes on, "|00" to "|15"
// set the foreground and "|16" to "|23" the background, as the pipe codes of BBS
// software do; a code takes no room, a caller without ANSI gets the text without them,
// and a "|" that starts no code is text. After a coloured text the colour goes back to
// TextColour, so nothing of it reaches the next line.
void WriteEntryText(const std::string& text) {
  if (!SkribSettings.ColourCodes) {
    DoorWriteLn(text);
    return;
  }
  int16_t foreground = SkribSettings.TextColour;
  int16_t background = 0;
  bool coloured = false;
  std::string run;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digits = i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' && text[i + 2] >= '0' &&
                        text[i + 2] <= '9';
    const int code = digits ? (text[i + 1] - '0') * 10 + (text[i + 2] - '0') : -1;
    if (text[i] != '|' || code < 0 || code > 23) {
      run.push_back(text[i]);
      continue;
    }
    DoorWrite(run);
    run.clear();
    if (code < 16) foreground = static_cast<int16_t>(code);
    else background = static_cast<int16_t>(code - 16);
    DoorSetColour(foreground, background);
    coloured = true;
    i += 2;
  }
  if (!coloured) {
    DoorWriteLn(run);
    return;
  }
  DoorWrite(run);
  DoorSetColour(SkribSettings.TextColour, 0);
  DoorWriteLn();
}

}  // namespace

void LoadSettings() { Check(ReadSettings(SkribSettings)); }

void ShowTitle() {
  DoorClearScreen();
  // Local mode answers as ANSI, so the sysop sees the ANSI title.
  ShowTextFile(DetectAnsi() ? SkribSettings.AnsiTitleFile : SkribSettings.PlainTitleFile, true);
  DoorWriteLn();
}

void AskToView() {
  DoorSetColour(13, 0);
  DoorWriteLn();
  DoorWrite("Care to view The Skrib today? (Y/");
  DoorSetColour(12, 0);
  DoorWrite("N");
  DoorSetColour(13, 0);
  DoorWrite(")");
  const uint8_t key = ReadAnswerKey();
  DoorWriteLn(std::string(1, static_cast<char>(key)));
  WantsToView = key == 'Y';
  DoorWriteLn();
}

void ShowBoard() {
  DoorClearScreen();
  EntryCount = 0;
  // Read whole under the shared lock, then listed: a slow caller never holds up a save.
  std::vector<SkribEntry> entries;
  Check(ReadBoard(entries));
  for (const SkribEntry& entry : entries) {
    DoorSetColour(SkribSettings.TextColour, 0);
    WriteEntryText(entry.Text.str());
    DoorSetColour(SkribSettings.NameColour, 0);
    DoorWriteLn(entry.Name);
    WriteRuledLine();
    ++EntryCount;
  }
}

void AddEntry() {
  DoorWriteLn();
  DoorSetColour(14, 0);
  DoorWrite(DoorState.UserFirstName);
  DoorWriteLn(" grabs some spray paint... Make your mark!");
  DoorWriteLn("Only 1 line will be saved.");
  DoorWriteLn();
  WriteRuledLine();
  DoorSetColour(SkribSettings.TextColour, 0);
  CurrentEntry.Text = "";
  CurrentEntry.Text = DoorReadLine(kEntryLineWrite).substr(0, kEntryLineWrite);
  WriteRuledLine();
  DoorSetColour(11, 0);
  DoorWrite("Do you wish to save this (Y/");
  DoorSetColour(12, 0);
  DoorWrite("N");
  DoorSetColour(11, 0);
  DoorWrite(")");
  // Saving also cuts the board back to seven when it held seven: the count, the append
  // and the cut-back are one step under the board's lock (see AppendEntry).
  if (ReadAnswerKey() == 'Y') SaveEntry();
  ShowCredits();
}

void SaveEntry() {
  CurrentEntry.Name = DoorState.UserName.str().substr(0, kEntryLineWrite);
  DoorSetColour(14, 0);
  int countBefore = 0;
  const int err = AppendEntry(CurrentEntry, countBefore);
  // Another process held the board's lock for the whole wait: nothing was written.
  if (err == pc::dos::kLockViolation) {
    LogNote("save given up: another process held the board's lock for the whole wait");
    DoorWriteLn();
    DoorWriteLn(kBoardBusy);
    return;
  }
  Check(err);
  LogEntrySaved(CurrentEntry);
  DoorWriteLn();
  DoorWriteLn(kClosingRemark);
}

void ShowCredits() {
  DoorWriteLn();
  DoorSetColour(12, 0);
  DoorWriteLn("The Skrib 5.2");
  DoorSetColour(9, 0);
  DoorWrite(kCredit1);
  DoorSetColour(12, 0);
  DoorWrite("/ ");
  DoorSetColour(9, 0);
  DoorWrite(kCredit2);
  DoorSetColour(12, 0);
  DoorWrite("/");
  DoorSetColour(9, 0);
  DoorWriteLn(kCredit3);
  DoorSetColour(12, 0);
  ConsoleDelay(kPauseMillis);
}

void SkribMain() {
  DoorState.DoorTitle = kDoorTitle;
  SetBoardLockWaiter(DoorLockWaiter());  // the watchdog keeps running while the board is locked
  LoadSettings();
  ShowTitle();
  AskToView();
  if (!WantsToView) {
    ShowCredits();
    return;
  }
  ShowBoard();
  if (DoorState.SecurityLevel < SkribSettings.MinSecurity) {
    ShowCredits();
    return;
  }
  DoorSetColour(11, 0);
  DoorWrite("Do you wish to add to the Skrib? ");
  if (ReadAnswerKey() == 'Y') {
    AddEntry();
    ConsoleDelay(kPauseMillis);
    return;
  }
  DoorWriteLn();
  ShowCredits();
}
