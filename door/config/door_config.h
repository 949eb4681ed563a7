// The DoorConfig file and the command line, and the small tools every drop-file reader uses.
#pragma once

#include <string>
#include <string_view>

void ReadDoorConfig();
// askLocalName false: a local logon ("/L") takes the configuration but asks no name (the
// set-up check, which has no keyboard).
void ReadDoorConfig(bool askLocalName);
std::string UpperCase(std::string_view text);
bool FileExists(std::string_view fileName);

// Two bells, the message, CR LF on the local console only; then the program ends, exit 0.
[[noreturn]] void FatalStartUpError(std::string_view message);

// How far ReadDoorConfig got: what the set-up check explains after a failure. The door
// itself never looks at it.
enum class ConfigStage { kParameters, kOpenConfig, kReadConfig, kBbsType, kDropFile, kDone };
struct ConfigProgressRecord {
  ConfigStage stage = ConfigStage::kParameters;
  std::string configName;    // parameter 1, when there is one
  std::string dropFileName;  // the drop file a reader looked for last, as the reader spells it
  bool dropFileFound = false;  // ... and it was there
};
extern ConfigProgressRecord ConfigProgress;

// The BBS types and their readers, in the order they are compared.
struct BbsTypeEntry {
  const char* keyword;
  void (*reader)();
};
extern const BbsTypeEntry kBbsTypes[];
extern const int kBbsTypeCount;
