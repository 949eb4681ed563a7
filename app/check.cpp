#include "app/check.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "door/config/door_config.h"
#include "door/platform/console.h"
#include "door/platform/multitasker.h"
#include "door/state/caller_line.h"
#include "door/state/door_state.h"
#include "door/state/startup.h"
#include "host/cp437.h"
#include "pc/dos.h"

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

// Start-up up to the caller's fields (steps 1 to 6), without the exit handler, the port,
// the screen or the board: the same messages and exit code on a failure.
void RunCheck() {
  DoorState.MultitaskerPresent = DetectMultitasker();
  if (ConsoleVideoMode() == 7) DoorState.VideoSegment = 0xB000;
  ReadDoorConfig(false);
  const bool localLogon = pc::dos::ParamCount() >= 2 && UpperCase(pc::dos::ParamStr(2)) == "/L";
  DeriveUserFirstName();
  TakeIrqOverride();
  TakeHandOverPortAndRate();  // the port and rate the call will run on under --caller
  if (localLogon)
    WriteAll(2, "skrib: local logon: no drop file is read and the name is asked at start-up, so UserName stays empty here\n");
  WriteAll(1, DoorStateJson());
}
