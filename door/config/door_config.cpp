/*
 * Turns the command line and the DoorConfig file into DoorState, then has the caller's details
 * read from the BBS's drop file. ReadDoorConfig takes the BBS type and drop-file directory from
 * the config file, from --drop, or from both, looks the type up in kBbsTypes and calls the reader
 * found there. A local run (/L) asks for a name instead and touches no drop file. ConfigProgress
 * is advanced before each stage, so after a failure it still names the stage that was under way.
 */
#include "door/config/door_config.h"

#include <string>

#include "door/config/drop_option.h"
#include "door/config/text_file.h"
#include "door/dropfiles/dropfiles.h"
#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "door/state/exit_reason.h"
#include "door/state/reset.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "pc/machine.h"

// Keywords must be upper case here, because the lookup compares them with an upper-cased type:
// "gap" in the config file finds GAP.
const BbsTypeEntry kBbsTypes[] = {
    {"GAP", &ReadDoorSys},   {"PCB", &ReadPcBoard},    {"SF", &ReadSfDoors},    {"RBBS", &ReadDorInfo},
    {"WC", &ReadCallInfo},   {"TRIBBS", &ReadTriBbs},  {"WWIV", &ReadChainTxt},
    {"DOOR32", &ReadDoor32Sys},
};
const int kBbsTypeCount = static_cast<int>(sizeof kBbsTypes / sizeof kBbsTypes[0]);

ConfigProgressRecord ConfigProgress;
namespace {
const StateReset reset([] { ConfigProgress = ConfigProgressRecord{}; });
}  // namespace

std::string UpperCase(std::string_view text) {
  std::string out(text);
  // Changes ASCII letters only, whatever the locale; bytes above 127 pass through untouched.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool FileExists(std::string_view fileName) {
  if (fileName.empty()) return false;  // never taken for standard input
  pc::dos::Handle h;
  if (pc::dos::Open(fileName, pc::dos::OpenMode::kRead, h) != 0) return false;
  pc::dos::Close(h);
  return true;
}

void FatalStartUpError(std::string_view message) {
  ConsoleWrite("\a\a");
  ConsoleWrite(message);
  ConsoleWrite("\r\n");
  // A door started by a daemon has no screen anyone sees: the sysop finds it in the log.
  if (!pc::Host().HasTerminal()) pc::Host().Diagnostic(message);
  // Must come before the halt, which ends the run. ReadDoorConfig relies on that: it goes on to
  // use entry with no further null check.
  NoteExitReason("fatal start-up error: " + std::string(message));
  pc::dos::Halt(0);
}

namespace {

void LocalLogon() {
  ConsoleWrite("\xFE Local Logon\r\n");
  do {
    ConsoleWrite("\xFE Please enter your name: ");
    std::string name;
    ConsoleReadLine(name, 255);
    DoorState.UserName = name;
  } while (DoorState.UserName.empty());
}

}  // namespace

void ReadDoorConfig() { ReadDoorConfig(true); }

void ReadDoorConfig(bool askLocalName) {
  // --drop with the drop file itself names the BBS type too: no DoorConfig file is needed.
  const DropOption& drop = GivenDrop();
  std::string bbsType;
  if (pc::dos::ParamCount() >= 1) {
    const std::string configName = pc::dos::ParamStr(1);
    ConfigProgress.configName = configName;
    ConfigProgress.stage = ConfigStage::kOpenConfig;
    TextFile file;
    if (TextOpen(file, configName, LineEnds::kCrOrLf) != 0)
      FatalStartUpError("\xFE ERROR: Unable to open file '" + configName + "'!");
    ConfigProgress.stage = ConfigStage::kReadConfig;
    bbsType = TextReadLine(file);                     // 1: BBS type keyword
    DoorState.DropFilePath = TextReadLine(file);      // 2: drop-file directory
    DoorState.ConfigLine3 = TextReadLine(file);       // 3: free text
    DoorState.ConfigLine4 = TextReadLine(file);       // 4: free text
    DoorState.LockedRate = TextReadNumber(file);      // 5: locked port rate, 0 = not locked
    // The error is picked up while the file is still open, and the file is closed before the error
    // is reported.
    const int readError = TextIOResult(file);
    TextClose(file);
    if (readError != 0) FatalStartUpError("\xFE Error in configuration file '" + configName + "'!");

    // Leaves before --drop and the type lookup, so a local run accepts an unknown BBS type.
    if (pc::dos::ParamCount() >= 2 && UpperCase(pc::dos::ParamStr(2)) == "/L") {
      if (askLocalName) LocalLogon();
      ConfigProgress.stage = ConfigStage::kDone;
      return;
    }
  } else if (!drop.bbsType) {
    FatalStartUpError("\xFE ERROR: Config file name not specified on command line!");
  }
  if (drop.given) {
    DoorState.DropFilePath = drop.directory;
    if (drop.bbsType) bbsType = drop.bbsType;
  }

  // The emptiness test has to come first, as back() needs a character. "C:\GAP" becomes "C:\GAP\",
  // and an empty path becomes "\".
  if (DoorState.DropFilePath.empty() || DoorState.DropFilePath.str().back() != '\\')
    DoorState.DropFilePath = DoorState.DropFilePath.str() + "\\";

  ConfigProgress.stage = ConfigStage::kBbsType;
  const std::string keyword = UpperCase(bbsType);
  const BbsTypeEntry* entry = nullptr;
  for (int i = 0; i < kBbsTypeCount && !entry; ++i)
    if (keyword == kBbsTypes[i].keyword) entry = &kBbsTypes[i];
  if (!entry) FatalStartUpError("\xFE Error in configuration--invalid BBS type '" + keyword + "'!");
  ConfigProgress.stage = ConfigStage::kDropFile;
  entry->reader();
  ConfigProgress.stage = ConfigStage::kDone;

  if (DoorState.LockedRate != 0)
    ConsoleWrite("\xFE Serial port locked at: " + std::to_string(DoorState.LockedRate) + "\r\n");
}
