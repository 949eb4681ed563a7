// The DoorConfig file and the command line, and the small tools every drop-file reader uses.
#pragma once

#include <string>
#include <string_view>

void ReadDoorConfig();
std::string UpperCase(std::string_view text);
bool FileExists(std::string_view fileName);

// Two bells, the message, CR LF on the local console only; then the program ends, exit 0.
[[noreturn]] void FatalStartUpError(std::string_view message);

// The BBS types and their readers, in the order they are compared.
struct BbsTypeEntry {
  const char* keyword;
  void (*reader)();
};
extern const BbsTypeEntry kBbsTypes[];
extern const int kBbsTypeCount;
