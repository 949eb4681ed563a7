#include "door/config/door_config.h"

#include "door/dropfiles/dropfiles.h"
#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "pc/machine.h"

const BbsTypeEntry kBbsTypes[] = {
    {"GAP", &ReadDoorSys},   {"PCB", &ReadPcBoard},    {"SF", &ReadSfDoors},    {"RBBS", &ReadDorInfo},
    {"WC", &ReadCallInfo},   {"TRIBBS", &ReadTriBbs},  {"WWIV", &ReadChainTxt},
};
const int kBbsTypeCount = static_cast<int>(sizeof kBbsTypes / sizeof kBbsTypes[0]);

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool FileExists(std::string_view fileName) {
  if (fileName.empty()) return false;
  pc::dos::Handle h;
  if (pc::dos::Open(fileName, pc::dos::OpenMode::kRead, h) != 0) return false;
  pc::dos::Close(h);
  return true;
}

void FatalStartUpError(std::string_view message) {
  ConsoleWrite("\a\a");
  ConsoleWrite(message);
  ConsoleWrite("\r\n");
  if (!pc::Host().HasTerminal()) pc::Host().Diagnostic(message);
  pc::dos::Halt(0);
}

void ReadDoorConfig() {
  if (pc::dos::ParamCount() < 1) FatalStartUpError("\xFE ERROR: Config file name not specified on command line!");
  if (UpperCase(pc::dos::ParamStr(2)) == "/L") {
    ConsoleWrite("\xFE Local Logon\r\n");
    std::string name;
    while (name.empty()) {
      ConsoleWrite("\xFE Please enter your name: ");
      ConsoleReadLine(name, 255);
    }
    DoorState.UserName = name;
  }
}
