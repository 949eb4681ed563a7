#include "door/dropfiles/drop_file.h"

#include "door/config/door_config.h"
#include "door/state/door_state.h"

std::string DropFileMessage(std::string_view before, std::string_view after) {
  std::string message(before);
  message += UpperCase(DoorState.DropFilePath);
  message += after;
  return message;
}

std::string DropFileName(std::string_view name) {
  std::string full = DoorState.DropFilePath.str();
  full += name;
  return full;
}

void RequireDropFile(std::string_view name, std::string_view shownName) {
  if (!FileExists(DropFileName(name)))
    FatalStartUpError(DropFileMessage("\xFE ERROR: ", std::string(shownName) + " not found!"));
}

void DropFileOpenFailed(std::string_view shownName) {
  FatalStartUpError(DropFileMessage("\xFE ERROR opening file:  ", std::string(shownName) + "!"));
}

void OpenDropFile(TextFile& file, std::string_view name, std::string_view shownName) {
  RequireDropFile(name, shownName);
  if (TextOpen(file, DropFileName(name), LineEnds::kCrOrLf) != 0) DropFileOpenFailed(shownName);
}

void CloseDropFile(TextFile& file, std::string_view readErrorMessage) {
  const int closeError = TextClose(file);
  const int readError = TextIOResult(file);
  if (readError != 0 || closeError != 0) FatalStartUpError(readErrorMessage);
}

int16_t Field16(int32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

int16_t PortFromFourthCharacter(std::string_view line) {
  if (line.size() < 4) return 0;
  return Field16(TextToNumber(line.substr(3, 1)));
}
