// skribibs.cfg, beside skribset.cfg: whether the board's wall is shared over an FTN
// echo, and how. Key=Value lines, keys without regard to case, blank lines and lines
// starting with ";" ignored. The wall is shared when the file exists and has an Address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/ibbs/ftn_address.h"

namespace ibbs {

inline constexpr char kConfigFile[] = "skribibs.cfg";
inline constexpr char kDefaultArea[] = "FSX_DAT";
inline constexpr size_t kPacketPasswordMax = 8;  // the packet header's field (FTS-0001)

enum class ImportKind { kNone, kMsgDir, kJam };

struct IbbsConfig {
  bool exists = false;
  std::string addressText;  // as written; Shared() needs only that it is there
  FtnAddress address;
  bool addressOk = false;
  std::string uplinkText;
  FtnAddress uplink;
  bool uplinkOk = false;
  std::string packetPassword;
  std::string packetDir;
  std::string importText;
  ImportKind importKind = ImportKind::kNone;
  std::string importPath;
  std::string area = kDefaultArea;
  std::string systemName;
  std::string origin;  // empty: the system name
  std::vector<std::string> twits;
  std::vector<std::string> problems;  // what reading found wrong, one line each

  bool Shared() const { return exists && !addressText.empty(); }
};

// 0, or the DOS error of a file that is there but cannot be read; a missing file gives
// 0 and `exists` false. `boardDir` is a path as for the board's files; a relative
// PacketDir or Import path is taken from it.
int ReadIbbsConfig(std::string_view boardDir, IbbsConfig& config);

// Every problem of a configuration read by ReadIbbsConfig, the directories it names
// looked at too; empty when the command can run (kAll: both of them).
enum class CheckFor { kAll, kExport, kImport };
std::vector<std::string> CheckIbbsConfig(const IbbsConfig& config, CheckFor what = CheckFor::kAll);

// A name on the Twits list (without regard to case or surrounding blanks).
bool IsTwit(const IbbsConfig& config, std::string_view name);

// Whether the board shows pipe colour codes (skribset.cfg's seventh line, as the door
// reads it); a settings file that cannot be read counts as off.
bool BoardColourCodes(std::string_view boardDir);

}  // namespace ibbs
