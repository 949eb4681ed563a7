// WWIV: CHAIN.TXT, alias before name and the time left in seconds.
#include "door/dropfiles/drop_file.h"
#include "door/dropfiles/dropfiles.h"
#include "door/state/door_state.h"

namespace {

// The BBS writes the seconds left with a fraction ("2712.00"): the whole part counts.
bool SecondsToken(std::string_view token, int32_t& value) {
  const size_t point = token.find('.');
  if (point == std::string_view::npos) return ParseNumberToken(token, value);
  const std::string_view whole = token.substr(0, point);
  const std::string_view fraction = token.substr(point + 1);
  if (whole.empty() || whole.back() < '0' || whole.back() > '9') return false;
  for (char c : fraction)
    if (c < '0' || c > '9') return false;
  return ParseNumberToken(whole, value);
}

// A local logon puts "KB" where the rate goes: a local call.
bool RateToken(std::string_view token, int32_t& value) {
  if (token == "KB") {
    value = 0;
    return true;
  }
  return ParseNumberToken(token, value);
}

}  // namespace

void ReadChainTxt() {
  TextFile f;
  OpenDropFile(f, "CHAIN.TXT", "CHAIN.TXT");
  TextSkipLine(f);                                                // 1
  DoorState.UserAlias = TextReadLine(f);                          // 2: alias
  DoorState.UserName = TextReadLine(f);                           // 3: full name
  TextSkipLines(f, 7);                                            // 4-10
  DoorState.SecurityLevel = ReadNumber16(f);                      // 11: security level
  TextSkipLines(f, 2);                                            // 12-13
  DoorState.AnsiGraphics = TextReadLine(f) == "1";                // 14: ANSI
  TextSkipLine(f);                                                // 15
  DoorState.MinutesAllowed = Field16(TextReadNumber(f, &SecondsToken) / 60);  // 16: seconds left
  TextSkipLines(f, 3);                                            // 17-19
  DoorState.BaudRate = TextReadNumber(f, &RateToken);             // 20: rate, 0 local
  DoorState.ComPort = ReadNumber16(f);                            // 21: port number
  CloseDropFile(f, DropFileMessage("\xFE ERROR reading from file: ", "CHAIN.TXT!"));
}
