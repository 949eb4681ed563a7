#include "door/console/text_display.h"

#include <string>

#include "door/config/text_file.h"
#include "door/console/door_console.h"
#include "pc/dos.h"

namespace {

constexpr int kLinesPerPage = 24;
constexpr size_t kMaxLine = 255;
constexpr char kMorePrompt[] = "<S>top, <N>onstop, <ENTER> to continue";
constexpr size_t kMorePromptLength = sizeof kMorePrompt - 1;

// A file error after the open ends the program; the file is closed first.
void CheckRead(TextFile& file) {
  if (int err = TextIOResult(file)) {
    TextClose(file);
    pc::dos::RunError(err);
  }
}

void CloseChecked(TextFile& file) {
  if (int err = TextClose(file)) pc::dos::RunError(err);
}

enum class Answer { kStop, kNonStop, kContinue };

Answer AskToGoOn() {
  const int16_t foreground = DoorForeground();
  const int16_t background = DoorBackground();
  DoorSetColour(15, 0);
  DoorWrite(kMorePrompt);
  DoorSetColour(foreground, background);
  for (;;) {
    switch (DoorReadKey()) {
      case 'S':
      case 's': return Answer::kStop;
      case 'N':
      case 'n': return Answer::kNonStop;
      case '\r': return Answer::kContinue;
      default: break;  // every other key is ignored
    }
  }
}

}  // namespace

void ShowTextFile(std::string_view fileName, bool Pause) {
  if (fileName.empty()) return;
  TextFile file;
  if (TextOpen(file, fileName, LineEnds::kCrOnly) != 0) return;  // no file, no title
  int lineCount = 0;
  bool nonStop = false;
  // The end test follows each line, so an empty file still writes one empty line.
  for (;;) {
    const std::string line = TextReadLine(file, kMaxLine);
    CheckRead(file);
    DoorWriteLn(line);
    ++lineCount;
    if (Pause && lineCount == kLinesPerPage && !nonStop) {
      lineCount = 0;
      const Answer answer = AskToGoOn();
      if (answer == Answer::kStop) {
        CloseChecked(file);
        return;  // the prompt stays on the screen
      }
      if (answer == Answer::kNonStop) nonStop = true;
      std::string erase;
      for (size_t i = 0; i < kMorePromptLength; ++i) erase += "\b \b";
      DoorWrite(erase);
    }
    if (TextEof(file)) break;
  }
  CheckRead(file);  // the end test may have met a read error
  CloseChecked(file);
}
