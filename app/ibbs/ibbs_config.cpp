/*
 * Reads the sharing settings and judges them in two separate steps. Reading takes whatever the
 * file holds and collects complaints about single lines in the config itself; checking then adds
 * what is missing or unusable for the command at hand. A read that answers 0 therefore does not
 * mean a usable configuration: CheckIbbsConfig must come back empty first. The name and colour
 * questions at the end serve the import and export filters.
 */
#include "app/ibbs/ibbs_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/board_files.h"
#include "app/board_lock.h"
#include "door/config/text_file.h"

namespace ibbs {
namespace {

constexpr size_t kLineMax = 255;
constexpr int kLinesMax = 1000;  // a configuration file of a few lines; a bound all the same
constexpr size_t kAreaTagMax = 60;
constexpr size_t kTwitsMax = 256;

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// Folds ASCII letters only; bytes above 127 stay as they are, so accented letters must match
// exactly.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The cast matters where char is signed: without it bytes from 128 up would be negative and count
// as control bytes.
bool HasControlBytes(std::string_view s) {
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) return true;
  }
  return false;
}

// The prefix is matched in any case, but the path is cut from the original value: "JAM:/bbs/Echo"
// gives kJam and "/bbs/Echo". Kind and path are reset first, so the last Import= line wins
// outright.
void SetImport(IbbsConfig& c, const std::string& value) {
  c.importText = value;
  c.importKind = ImportKind::kNone;
  c.importPath.clear();
  const std::string lower = Lower(value);
  if (lower.rfind("msgdir:", 0) == 0) {
    c.importKind = ImportKind::kMsgDir;
    c.importPath = value.substr(7);
  } else if (lower.rfind("jam:", 0) == 0) {
    c.importKind = ImportKind::kJam;
    c.importPath = value.substr(4);
  }
}

// Adds to the list, so several Twits= lines add up, to kTwitsMax names in all. Empty names are
// dropped: "Bob,, Al" gives Bob and Al.
void SetTwits(IbbsConfig& c, const std::string& value) {
  size_t start = 0;
  while (start <= value.size() && c.twits.size() < kTwitsMax) {
    size_t comma = value.find(',', start);
    if (comma == std::string::npos) comma = value.size();
    const std::string name = Trim(std::string_view(value).substr(start, comma - start));
    if (!name.empty()) c.twits.push_back(name);
    start = comma + 1;
  }
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/bbs/jam/echo" gives "/bbs/jam", "/echo" gives "/" and a bare "echo" gives ".".
std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// A missing file answers 0 with `exists` false, so the caller can tell "not shared" from a read
// error. A bad line is noted with its number and skipped, and the lines after it still count.
int ReadIbbsConfig(std::string_view boardDir, IbbsConfig& config) {
  config = IbbsConfig{};
  TextFile f;
  if (int err = TextOpen(f, BoardFilePath(boardDir, kConfigFile), LineEnds::kCrOrLf)) {
    return err == pc::dos::kFileNotFound ? 0 : err;
  }
  config.exists = true;
  for (int number = 1; number <= kLinesMax && !TextEof(f); ++number) {
    const std::string raw = TextReadLine(f, kLineMax);
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      config.problems.push_back(where + "not Key=Value");
      continue;
    }
    const std::string key = Lower(Trim(std::string_view(line).substr(0, eq)));
    const std::string value = Trim(std::string_view(line).substr(eq + 1));
    // The value is not stored: the setting keeps what it had, and the noted problem makes the
    // check fail.
    if (HasControlBytes(value)) {
      config.problems.push_back(where + "control bytes in the value of " + key);
      continue;
    }
    if (key == "address") config.addressText = value;
    else if (key == "uplink") config.uplinkText = value;
    else if (key == "packetpassword") config.packetPassword = value;
    else if (key == "packetdir") config.packetDir = value;
    else if (key == "import") SetImport(config, value);
    else if (key == "area") config.area = value;
    else if (key == "systemname") config.systemName = value;
    else if (key == "origin") config.origin = value;
    else if (key == "twits") SetTwits(config, value);
    else config.problems.push_back(where + "unknown key '" + Trim(std::string_view(line).substr(0, eq)) + "'");
  }
  // Relative paths are the board directory's, wherever the command is run from (cron).
  const auto fromBoard = [&](std::string& path) {
    // With the board in /bbs/skrib, PacketDir=out becomes /bbs/skrib/out. Without a board
    // directory the path stays relative to the current one.
    if (!path.empty() && path[0] != '/' && !boardDir.empty()) path = std::string(boardDir) + "/" + path;
  };
  fromBoard(config.packetDir);
  fromBoard(config.importPath);
  // Parsed after the loop, so the last Address= line counts. The text is kept beside the result,
  // which lets the check tell a missing address from a malformed one.
  config.addressOk = ParseFtnAddress(config.addressText, config.address);
  config.uplinkOk = ParseFtnAddress(config.uplinkText, config.uplink);
  const int readErr = TextIOResult(f);
  const int closeErr = TextClose(f);
  return readErr ? readErr : closeErr;
}

// Each half is left out only for the opposite command, so kAll runs both. An empty result means
// the command can go ahead; a missing file gives a single message instead of one for each absent
// setting.
std::vector<std::string> CheckIbbsConfig(const IbbsConfig& c, CheckFor what) {
  std::vector<std::string> p;
  if (!c.exists) {
    p.push_back(std::string(kConfigFile) + " not found: the wall is not shared");
    return p;
  }
  p = c.problems;
  if (c.addressText.empty()) p.push_back("Address= is missing: the wall is not shared");
  else if (!c.addressOk) p.push_back("Address=" + c.addressText + " is not an FTN address (zone:net/node[.point])");
  if (what != CheckFor::kImport) {
    if (c.uplinkText.empty()) p.push_back("Uplink= is missing: export has nobody to address its packets to");
    else if (!c.uplinkOk) p.push_back("Uplink=" + c.uplinkText + " is not an FTN address (zone:net/node[.point])");
    if (c.packetPassword.size() > kPacketPasswordMax)
      p.push_back("PacketPassword= is longer than " + std::to_string(kPacketPasswordMax) + " characters");
    else if (c.packetPassword.find(' ') != std::string::npos)
      p.push_back("PacketPassword= holds a blank");
    if (c.packetDir.empty()) p.push_back("PacketDir= is missing: export has nowhere to put its packets");
    else if (!IsDirectory(c.packetDir)) p.push_back("PacketDir=" + c.packetDir + " is not a directory");
    else if (::access(c.packetDir.c_str(), W_OK | X_OK) != 0)
      p.push_back("PacketDir=" + c.packetDir + " is not writable by this user");
    if (c.area.empty() || c.area.size() > kAreaTagMax || c.area.find_first_of(" \t") != std::string::npos)
      p.push_back("Area=" + c.area + " is not an area tag (1 to 60 characters, no blanks)");
    if (c.systemName.empty()) p.push_back("SystemName= is missing: other walls drop posts without a Source");
  }
  if (what != CheckFor::kExport) {
    switch (c.importKind) {
      case ImportKind::kNone:
        if (c.importText.empty()) p.push_back("Import= is missing: import has no message area to read");
        else p.push_back("Import=" + c.importText + " is neither msgdir:PATH nor jam:PATH");
        break;
      case ImportKind::kMsgDir:
        if (c.importPath.empty() || !IsDirectory(c.importPath)) p.push_back("Import=" + c.importText + ": no such directory");
        break;
      case ImportKind::kJam:
        // The base's files appear with the first message tossed into it; its folder must be there.
        if (c.importPath.empty() || c.importPath.back() == '/' || !IsDirectory(Parent(c.importPath)))
          p.push_back("Import=" + c.importText + ": no such directory for the JAM base (jam:DIR/BASENAME)");
        break;
    }
  }
  return p;
}

// Blanks around the name and ASCII case do not matter. An empty name matches nobody, since
// SetTwits keeps no empty ones.
bool IsTwit(const IbbsConfig& config, std::string_view name) {
  const std::string n = Lower(Trim(name));
  for (const std::string& twit : config.twits)
    if (Lower(twit) == n) return true;
  return false;
}

// Settings that cannot be read count as colour codes off.
bool BoardColourCodes(std::string_view boardDir) {
  SkribSettingsRecord settings;
  return ReadSettings(settings, boardDir) == 0 && settings.ColourCodes;
}

}  // namespace ibbs
