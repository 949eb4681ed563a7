#include "door/dropfiles/drop_file.h"

#include "door/config/door_config.h"
#include "door/config/drop_option.h"
#include "door/state/door_state.h"

namespace {

// The reader spells its file one way; --drop may have named it another (DORINFO2.DEF for
// the RBBS reader's DORINFO1.DEF, or Door32.SYS as it lies on disk): then that file is read.
bool GivenInPlaceOf(std::string_view name) {
  const DropOption& drop = GivenDrop();
  const char* standard = drop.bbsType ? StandardDropFileName(drop.bbsType) : nullptr;
  return standard && SameIgnoringCase(name, standard);
}

}  // namespace

std::string DropFileMessage(std::string_view before, std::string_view after) {
  std::string message(before);
  message += UpperCase(DoorState.DropFilePath);
  // The messages name the file as the reader spells it; a given file is named as given.
  const DropOption& drop = GivenDrop();
  const size_t length = drop.bbsType ? std::string_view(StandardDropFileName(drop.bbsType)).size() : 0;
  if (length > 0 && after.size() >= length && GivenInPlaceOf(after.substr(0, length))) {
    message += UpperCase(drop.fileName);
    after.remove_prefix(length);
  }
  message += after;
  return message;
}

std::string DropFileName(std::string_view name) {
  std::string full = DoorState.DropFilePath.str();
  full += GivenInPlaceOf(name) ? std::string_view(GivenDrop().fileName) : name;
  return full;
}

void RequireDropFile(std::string_view name, std::string_view shownName) {
  ConfigProgress.dropFileName = GivenInPlaceOf(name) ? GivenDrop().fileName : std::string(name);
  ConfigProgress.dropFileFound = FileExists(DropFileName(name));
  if (!ConfigProgress.dropFileFound)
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
