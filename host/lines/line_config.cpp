// A line as the options name it, KIND:TARGET[,FLAG...]: one row per kind of line, one row
// per flag, and one reader of numbers with their range.
#include "host/lines/line_config.h"

#include <cstdlib>
#include <string_view>

namespace host {
namespace {

using Kind = LineConfig::Kind;

// A whole decimal number from `low` to `high`, nothing before or after it.
bool ReadNumber(std::string_view text, long low, long high, long& value) {
  // An empty text would otherwise read as 0, so it is refused first. The cap of ten digits keeps n
  // below 10^10, which a 64-bit long holds; a refused text leaves value as it was.
  if (text.empty() || text.size() > 10) return false;
  long n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  value = n;
  return true;
}

// Splits HOST:PORT. With hostOptional a bare "2323" or ":2323" passes and leaves address empty for
// the caller to fill. On false, address and port may already have been overwritten.
bool SplitHostPort(const std::string& text, bool hostOptional, std::string& address, std::string& port) {
  if (!text.empty() && text[0] == '[') {  // [v6 address]:port
    const size_t close = text.find(']');
    // Something must follow the bracket, and it must be a colon, so "[::1]" alone is refused. For
    // "[::1]:23" close is 4: the address is "::1" and the port "23".
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    // The last colon splits, so an address written without brackets keeps its own colons: "::1:23"
    // gives "::1" and "23".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
      if (!hostOptional) return false;
      address.clear();
      port = text;
    } else {
      address = text.substr(0, colon);
      port = text.substr(colon + 1);
    }
  }
  if (!hostOptional && address.empty()) return false;
  long number = 0;
  // The port stays text in the configuration; the number is read only to check it. Port 0 and
  // service names are refused.
  return ReadNumber(port, 1, 65535, number);
}

// --- The kinds of line ------------------------------------------------------------------

struct KindRow {
  const char* name;
  Kind kind;
  bool takesTarget;  // KIND:TARGET; stdio stands alone
  // Fills its part of config from the text after the colon. It is null for a kind without a
  // target, which ParseLineConfig tests before calling.
  bool (*target)(const std::string& rest, LineConfig& config);
  const char* error;  // when the target does not fit
};

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr.
constexpr KindRow kKinds[] = {
    {"tty", Kind::kTty, true,
     [](const std::string& rest, LineConfig& c) {
       c.device = rest;
       return !rest.empty();
     },
     "tty: needs a device, as in tty:/dev/ttyS0"},
    {"tcp", Kind::kTcp, true,
     [](const std::string& rest, LineConfig& c) { return SplitHostPort(rest, false, c.address, c.port); },
     "tcp: needs HOST:PORT, as in tcp:127.0.0.1:2323"},
    {"listen", Kind::kListen, true,
     [](const std::string& rest, LineConfig& c) {
       if (!SplitHostPort(rest, true, c.address, c.port)) return false;
       if (c.address.empty()) c.address = "127.0.0.1";  // never the world unless asked
       return true;
     },
     "listen: needs [HOST:]PORT, as in listen:2323"},
    {"fd", Kind::kFd, true,
     [](const std::string& rest, LineConfig& c) {
       long fd = 0;
       if (!ReadNumber(rest, 0, 65535, fd)) return false;
       c.fd = static_cast<int>(fd);
       return true;
     },
     "fd: needs a descriptor number, as in fd:3"},
    {"stdio", Kind::kStdio, false, nullptr, nullptr},
    {"unix", Kind::kUnix, true,
     [](const std::string& rest, LineConfig& c) {
       c.device = rest;
       return !rest.empty();
     },
     "unix: needs a socket path, as in unix:/run/bbs/node1.sock"},
};

// --- The flags --------------------------------------------------------------------------

enum Applies { kAnyLine, kNotTty, kTtyOnly };

struct FlagRow {
  const char* name;  // "telnet", or "stall=" for a flag with a value
  Applies applies;
  // Gets an empty value for a flag without "=". A row whose error is null must return true, since
  // ParseLineConfig copies error into a string on false.
  bool (*set)(std::string_view value, LineConfig& config);
  const char* error;  // when the value does not fit
};

// Flags are applied in the order given and a later one overwrites an earlier: "utf8,charset=cp437"
// ends with code page 437.
constexpr FlagRow kFlags[] = {
    {"telnet", kNotTty, [](std::string_view, LineConfig& c) { return c.telnet = true; }, nullptr},
    {"nocts", kTtyOnly, [](std::string_view, LineConfig& c) { return c.noCts = true; }, nullptr},
    {"utf8", kAnyLine,
     [](std::string_view, LineConfig& c) {
       c.charset = LineCharset::kUtf8;
       return true;
     },
     nullptr},
    {"charset=", kAnyLine,
     [](std::string_view value, LineConfig& c) {
       if (value == "cp437") c.charset = LineCharset::kCp437;
       else if (value == "utf8") c.charset = LineCharset::kUtf8;
       else if (value == "auto") c.charset = LineCharset::kAuto;
       else return false;
       return true;
     },
     "charset= takes auto, cp437 or utf8"},
    // IRQ 2 is the cascade; 0 (the timer) and 1 (the keyboard) are taken.
    {"irq=", kAnyLine,
     [](std::string_view value, LineConfig& c) {
       long irq = 0;
       if (!ReadNumber(value, 3, 15, irq)) return false;
       c.irq = static_cast<int>(irq);
       return true;
     },
     "irq= takes an interrupt line from 3 to 15"},
    // A tty's CTS is the modem's own flow control: no stall rule there.
    {"stall=", kNotTty,
     [](std::string_view value, LineConfig& c) {
       long seconds = 0;
       if (!ReadNumber(value, 1, 3600, seconds)) return false;
       c.stallSeconds = static_cast<int>(seconds);
       return true;
     },
     "stall= takes a number of seconds from 1 to 3600"},
};

bool FlagApplies(const FlagRow& row, Kind kind) {
  switch (row.applies) {
    case kAnyLine: return true;
    case kNotTty: return kind != Kind::kTty;
    case kTtyOnly: return kind == Kind::kTty;
  }
  return false;
}

// The row a flag names: "telnet" exactly, or "stall=..." by its prefix.
const FlagRow* FindFlag(std::string_view flag, std::string_view& value) {
  for (const FlagRow& row : kFlags) {
    const std::string_view name = row.name;
    // A name ending in "=" matches by prefix, any other only as a whole: "stall=5" gives the value
    // "5", while "stall" and "telnet=1" find no row. A flag shorter than the name is no trouble,
    // as substr clips the length.
    if (name.back() == '=' ? flag.substr(0, name.size()) == name : flag == name) {
      value = name.back() == '=' ? flag.substr(name.size()) : std::string_view();
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

// Resets config first, so nothing of an earlier parse survives, but a failed parse leaves it
// partly filled. "listen:2323,telnet,stall=5" gives kind "listen", rest "2323" and the flags
// "telnet,stall=5".
bool ParseLineConfig(const std::string& text, LineConfig& config, std::string& error) {
  config = LineConfig{};
  config.text = text;
  // The first comma ends the target, so a device or socket path cannot contain one.
  const size_t comma = text.find(',');
  const std::string head = text.substr(0, comma);
  const size_t colon = head.find(':');
  const std::string kind = head.substr(0, colon);
  const std::string rest = colon == std::string::npos ? std::string() : head.substr(colon + 1);

  const KindRow* row = nullptr;
  // "stdio:x" matches no row, as stdio takes no target. A bare "tcp" does match, so that its empty
  // target is refused with the tcp message.
  for (const KindRow& k : kKinds)
    if (kind == k.name && (k.takesTarget || colon == std::string::npos)) row = &k;
  if (!row) {
    error = "unknown line '" + text + "' (tty:DEVICE, tcp:HOST:PORT, listen:[HOST:]PORT, fd:N, stdio, unix:PATH)";
    return false;
  }
  // Set before the flags are read, because FlagApplies judges each of them by the kind.
  config.kind = row->kind;
  if (row->target && !row->target(rest, config)) {
    error = row->error;
    return false;
  }

  std::string_view flags = comma == std::string::npos ? std::string_view() : std::string_view(text).substr(comma + 1);
  // One trailing comma passes, since nothing is left after it; an empty flag between two commas
  // finds no row and is an error.
  while (!flags.empty()) {
    const size_t next = flags.find(',');
    const std::string_view flag = flags.substr(0, next);
    flags = next == std::string_view::npos ? std::string_view() : flags.substr(next + 1);
    std::string_view value;
    const FlagRow* f = FindFlag(flag, value);
    if (!f || !FlagApplies(*f, config.kind)) {
      error = "'" + std::string(flag) + "' does not apply to " + kind +
              ": lines (telnet, stall=N: sockets and stdio; nocts: tty; irq=N, charset=, utf8: any)";
      return false;
    }
    if (!f->set(value, config)) {
      error = f->error;
      return false;
    }
  }
  return true;
}

}  // namespace host
