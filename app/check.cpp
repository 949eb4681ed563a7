#include "app/check.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/board_files.h"
#include "door/config/door_config.h"
#include "door/config/drop_option.h"
#include "door/platform/console.h"
#include "door/platform/multitasker.h"
#include "door/state/caller_line.h"
#include "door/state/door_state.h"
#include "door/state/startup.h"
#include "host/cp437.h"
#include "pc/dos.h"
#include "pc/dos_files.h"

namespace {

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;  // a closed pipe: nothing more to tell
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// A cp437 text as a JSON string: the control bytes as escapes of their own value (the
// file's bytes, not the screen's pictures of them), the rest as UTF-8 glyphs.
std::string JsonText(std::string_view cp437) {
  std::string out = "\"";
  for (char ch : cp437) {
    const uint8_t b = static_cast<uint8_t>(ch);
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", b);
          out += escape;
        } else if (b < 0x7F) {
          out.push_back(ch);
        } else {
          host::AppendUtf8(out, host::Cp437ToUnicode(b));
        }
    }
  }
  return out + "\"";
}

struct JsonObject {
  std::string text = "{";
  void Field(const char* name, const std::string& value) {
    text += text.size() == 1 ? "\n" : ",\n";
    text += "  \"";
    text += name;
    text += "\": " + value;
  }
  void Text(const char* name, std::string_view value) { Field(name, JsonText(value)); }
  void Number(const char* name, long value) { Field(name, std::to_string(value)); }
  void Bool(const char* name, bool value) { Field(name, value ? "true" : "false"); }
};

}  // namespace

std::string DoorStateJson() {
  const DoorStateRecord& s = DoorState;
  JsonObject o;
  o.Text("UserName", s.UserName);
  o.Text("UserFirstName", s.UserFirstName);
  o.Text("DoorTitle", s.DoorTitle);
  o.Text("UserCity", s.UserCity);
  o.Text("UserPhone", s.UserPhone);
  o.Bool("AnsiGraphics", s.AnsiGraphics);
  o.Number("SecurityLevel", s.SecurityLevel);
  o.Number("BaudRate", s.BaudRate);
  o.Number("MinutesAllowed", s.MinutesAllowed);
  o.Text("ConfigLine3", s.ConfigLine3);
  o.Text("ConfigLine4", s.ConfigLine4);
  o.Number("LockedRate", s.LockedRate);
  o.Text("DropFilePath", s.DropFilePath);
  o.Text("UserAlias", s.UserAlias);
  o.Bool("ErrorCorrected", s.ErrorCorrected);
  o.Number("NodeNumber", s.NodeNumber);
  o.Number("IrqOverride", s.IrqOverride);
  o.Number("VideoSegment", s.VideoSegment);
  o.Number("ComPort", s.ComPort);
  o.Field("LogonTime", "{\"Hour\": " + std::to_string(s.LogonTime.Hour) + ", \"Minute\": " +
                           std::to_string(s.LogonTime.Minute) + ", \"Second\": " +
                           std::to_string(s.LogonTime.Second) + "}");
  o.Number("MultitaskerPresent", s.MultitaskerPresent);
  return o.text + "\n}\n";
}

namespace {

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// Why an existing file cannot be opened, as Linux says it.
std::string OpenFailure(const std::string& linuxPath) {
  const int fd = ::open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

std::string BbsTypeList() {
  std::string list;
  for (int i = 0; i < kBbsTypeCount; ++i)
    list += std::string(i == 0 ? "" : i + 1 == kBbsTypeCount ? " or " : ", ") + kBbsTypes[i].keyword;
  return list;
}

// Where the drop file was looked for, as written, and what said so.
std::string DropFileLookup(const std::string& directory) {
  const DropOption& drop = GivenDrop();
  std::string from = drop.given ? "--drop " + drop.path : "line 2 of " + ConfigProgress.configName;
  if (!drop.given && directory.empty()) from += ", which is empty: the root directory";
#ifdef _WIN32
  const std::string root = "\\";  // the current drive's
#else
  const std::string root = "/";
#endif
  return "looked for " + ConfigProgress.dropFileName + " (in any letter case) in " +
         (directory.empty() ? root : directory) + " (from " + from + ")";
}

std::string DropFileFailure() {
  std::string directory = DoorState.DropFilePath.str();
  if (!directory.empty() && directory.back() == '\\') directory.pop_back();
  const std::string lookup = DropFileLookup(directory);
  std::string linuxPath;
  if (!ConfigProgress.dropFileFound) {
    const int err = pc::dos::MapPath(DoorState.DropFilePath.str(), false, linuxPath);
    return lookup + (err == 0 ? ": no such file there" : ": there is no such directory");
  }
  if (pc::dos::MapPath(DoorState.DropFilePath.str() + ConfigProgress.dropFileName, false, linuxPath) != 0)
    return lookup + ": it went away while it was read";
  const std::string why = OpenFailure(linuxPath);
  if (!why.empty()) return lookup + ": found " + linuxPath + ", which cannot be opened: " + why;
  return lookup + ": found " + linuxPath + ", which this door cannot read: it ends early, or a number in it is none";
}

std::string ConfigOpenFailure() {
  const std::string& name = ConfigProgress.configName;
  std::string linuxPath;
  const int err = pc::dos::MapPath(name, false, linuxPath);
  const std::string lookup = "looked for the DoorConfig file " + name + " (in any letter case) from " + CurrentDirectory();
  if (err == pc::dos::kFileNotFound) return lookup + ": no such file";
  if (err != 0) return lookup + ": a directory on the way is missing";
  const std::string why = OpenFailure(linuxPath);
  return lookup + ": found " + linuxPath + ", which cannot be read: " + (why.empty() ? "it is a directory" : why);
}

enum class CheckStep { kConfig, kIrq, kHandOver };

// The one line after the door's own message: what was looked for, as Linux sees it.
std::string FailureLine(CheckStep step) {
  const DropOption& drop = GivenDrop();
  if (step == CheckStep::kIrq)
    return "parameter 2 ('" + pc::dos::ParamStr(2) + "') is neither /L nor the port's IRQ, 0 to 15";
  if (step == CheckStep::kHandOver) return "the caller's line cannot be taken over (see the message above)";
  switch (ConfigProgress.stage) {
    case ConfigStage::kParameters:
      if (drop.given)
        return "--drop " + drop.path + " is a directory (or no drop file's name), so the BBS type must come from "
               "line 1 of a DoorConfig file: name one, or give --drop the drop file itself";
      return "no DoorConfig file named: give one (skrib [options] DOORCONFIG), or --drop with the drop file itself";
    case ConfigStage::kOpenConfig: return ConfigOpenFailure();
    case ConfigStage::kReadConfig:
      return ConfigProgress.configName + " cannot be read as a DoorConfig file: line 5, the locked rate, must be a "
             "number or empty";
    case ConfigStage::kBbsType:
      return "line 1 of " + ConfigProgress.configName + " names no BBS type: " + BbsTypeList();
    case ConfigStage::kDropFile: return DropFileFailure();
    case ConfigStage::kDone: break;
  }
  return "the door could not start (see the message above)";
}

void WarnLine(const std::string& text) { WriteAll(2, "skrib: warning: " + text + "\n"); }

// The board the door would show, in the current directory: missing settings or titles
// do not stop the door (it takes the defaults, or shows no title), but are rarely meant.
// False when the settings cannot be read, which would end the door before the title.
bool CheckBoard(std::string& failure) {
  const std::string here = CurrentDirectory();
  SkribSettingsRecord settings;
  const bool haveSettings = FileExists(kBoardSettingsFile);
  if (!haveSettings) WarnLine(std::string("no ") + kBoardSettingsFile + " in " + here + ": the board takes its default settings");
  if (const int err = ReadSettings(settings); err != 0) {
    failure = std::string(kBoardSettingsFile) + " in " + here + " cannot be read (" + pc::dos::ErrorText(err) +
              "): the door would stop with run-time error " + std::to_string(err);
    return false;
  }
  const struct {
    const std::string& name;
    const char* what;
  } titles[] = {{settings.AnsiTitleFile.str(), "the ANSI title"}, {settings.PlainTitleFile.str(), "the plain title"}};
  for (const auto& t : titles)
    if (!FileExists(t.name))
      WarnLine(t.name + " (" + t.what + (haveSettings ? ", named in " + std::string(kBoardSettingsFile) : std::string()) +
               ") is not in " + here + ": callers see no title");
  return true;
}

}  // namespace

// Start-up up to the caller's fields (steps 1 to 6), without the exit handler, the port,
// the screen or the board. A failure shows the door's own message, then one line of what
// was looked for, and ends with exit code 1 (the door itself ends with 0, as BBSes expect).
void RunCheck() {
  CheckStep step = CheckStep::kConfig;
  try {
    DoorState.MultitaskerPresent = DetectMultitasker();
    if (ConsoleVideoMode() == 7) DoorState.VideoSegment = 0xB000;
    ReadDoorConfig(false);
    const bool localLogon = pc::dos::ParamCount() >= 2 && UpperCase(pc::dos::ParamStr(2)) == "/L";
    DeriveUserFirstName();
    step = CheckStep::kIrq;
    TakeIrqOverride();
    step = CheckStep::kHandOver;
    TakeHandOverPortAndRate();  // the port and rate the call will run on under --caller
    if (localLogon)
      WriteAll(2, "skrib: local logon: no drop file is read and the name is asked at start-up, so UserName stays empty here\n");
  } catch (const pc::dos::ProgramEnded&) {
    WriteAll(2, "skrib: " + FailureLine(step) + "\n");
    pc::dos::Halt(1);
  }
  std::string failure;
  if (!CheckBoard(failure)) {
    WriteAll(2, "skrib: " + failure + "\n");
    pc::dos::Halt(1);
  }
  WriteAll(1, DoorStateJson());
}
