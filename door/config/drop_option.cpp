#include "door/config/drop_option.h"

#include <sys/stat.h>

#include "door/state/reset.h"


namespace {

struct DropName {
  const char* name;      // as the reader spells it
  const char* bbsType;
};

const DropName kDropNames[] = {
    {"door.sys", "GAP"},        {"door32.sys", "DOOR32"}, {"dorinfo1.def", "RBBS"}, {"callinfo.bbs", "WC"},
    {"sfdoors.dat", "SF"},      {"pcboard.sys", "PCB"},   {"CHAIN.TXT", "WWIV"},    {"tribbs.sys", "TRIBBS"},
};

// A path's separators: '/', and on Windows '\' as well, and a drive's colon before a name.
#ifdef _WIN32
constexpr char kSeparators[] = "/\\:";
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
#else
constexpr char kSeparators[] = "/";
bool IsSeparator(char c) { return c == '/'; }
#endif

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// DORINFOn.DEF: the node's number in decimal (DORINFO1.DEF for node 1, DORINFO12.DEF ...).
bool IsDorInfoName(std::string_view name) {
  constexpr std::string_view head = "dorinfo", tail = ".def";
  if (name.size() <= head.size() + tail.size() || name.size() > head.size() + 3 + tail.size()) return false;
  if (!SameIgnoringCase(name.substr(0, head.size()), head)) return false;
  if (!SameIgnoringCase(name.substr(name.size() - tail.size()), tail)) return false;
  for (char c : name.substr(head.size(), name.size() - head.size() - tail.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

DropOption gDrop;  // set for each run after the reset, as the command line is
const StateReset reset([] { gDrop = DropOption{}; });

}  // namespace

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

const char* BbsTypeForDropFileName(std::string_view fileName) {
  for (const DropName& d : kDropNames)
    if (SameIgnoringCase(fileName, d.name)) return d.bbsType;
  return IsDorInfoName(fileName) ? "RBBS" : nullptr;
}

const char* StandardDropFileName(std::string_view bbsType) {
  for (const DropName& d : kDropNames)
    if (bbsType == d.bbsType) return d.name;
  return nullptr;
}

bool ParseDropOption(const std::string& path, DropOption& drop, std::string& error) {
  drop = DropOption{};
  if (path.empty()) {
    error = "--drop needs the drop file or its directory";
    return false;
  }
  drop.given = true;
  drop.path = path;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  std::string trimmed = path;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back()) && !(trimmed.size() == 3 && trimmed[1] == ':'))
    trimmed.pop_back();  // C:\ stays the drive's root
  const size_t slash = trimmed.find_last_of(kSeparators);
  const std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  const char* type = IsSeparator(path.back()) || (exists && S_ISDIR(st.st_mode)) ? nullptr : BbsTypeForDropFileName(last);
  if (!type) {
    if (exists && !S_ISDIR(st.st_mode)) {
      error = "--drop " + path +
              ": not a drop file's name (DOOR.SYS, DOOR32.SYS, DORINFO1.DEF or DORINFOn.DEF, CALLINFO.BBS, "
              "SFDOORS.DAT, PCBOARD.SYS, CHAIN.TXT, TRIBBS.SYS) nor a directory";
      return false;
    }
    drop.directory = trimmed;  // a directory, there or not: the reader says what it misses
    return true;
  }
  drop.bbsType = type;
  drop.fileName = last;
  drop.directory = slash == std::string::npos ? "." : slash == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, slash);
#ifdef _WIN32
  // C:\DOOR32.SYS is in the drive's root, C:DOOR32.SYS in the drive's current folder.
  if (slash != std::string::npos && (trimmed[slash] == ':' || (slash > 0 && trimmed[slash - 1] == ':')))
    drop.directory = trimmed.substr(0, slash + 1);
#endif
  return true;
}

void SetDropOption(const DropOption& drop) { gDrop = drop; }
const DropOption& GivenDrop() { return gDrop; }
