// Which line each COM port is wired to: the --com options, the tests' attachments, and
// the backends opened on first use.
#include "host/lines/com_lines.h"

#include <array>
#include <cstdlib>
#include <memory>

#include "host/lines/caller_line.h"
#include "host/lines/line.h"
#include "host/lines/line_config.h"
#include "host/sim/sim_host.h"

namespace host {
namespace {

// A port whose line could not be opened, or that has none: no carrier, and whatever
// the door sends is taken at once and dropped (so a send never waits out its budget).
class DeadLine : public Line {
 public:
  bool CanWrite() override { return true; }
  void Write(uint8_t) override {}
  size_t Available() override { return 0; }
  size_t Read(uint8_t*, size_t) override { return 0; }
  void SetModemControl(bool, bool) override {}
  ModemStatus Status() override {
    ModemStatus s;
    s.cts = true;
    return s;
  }
};

struct Wiring {
  std::array<std::string, 5> configs;
  std::array<Line*, 5> attached{};
  std::array<std::unique_ptr<Line>, 5> opened;
  std::array<bool, 5> failed{};
  DeadLine dead;
};

Wiring& TheWiring() {
  static Wiring wiring;
  return wiring;
}

bool ValidPort(int port) { return port >= 1 && port <= 4; }

std::unique_ptr<Line> Create(const LineConfig& config) {
  switch (config.kind) {
    case LineConfig::Kind::kTty: return CreateTtyLine(config);
    case LineConfig::Kind::kTcp: return CreateTcpLine(config);
    case LineConfig::Kind::kListen: return CreateListenLine(config);
    case LineConfig::Kind::kFd: return CreateFdLine(config);
    case LineConfig::Kind::kStdio: return CreateStdioLine(config);
    case LineConfig::Kind::kUnix: return CreateUnixLine(config);
  }
  return nullptr;
}

bool SplitHostPort(const std::string& text, bool hostOptional, std::string& address, std::string& port) {
  if (!text.empty() && text[0] == '[') {  // [v6 address]:port
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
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
  if (port.empty() || (!hostOptional && address.empty())) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  const long number = std::strtol(port.c_str(), nullptr, 10);
  return number >= 1 && number <= 65535;
}

}  // namespace

Line::~Line() { DetachLine(this); }

bool ParseLineConfig(const std::string& text, LineConfig& config, std::string& error) {
  config = LineConfig{};
  config.text = text;
  std::string head = text, flags;
  if (const size_t comma = text.find(','); comma != std::string::npos) {
    head = text.substr(0, comma);
    flags = text.substr(comma + 1);
  }
  const size_t colon = head.find(':');
  const std::string kind = head.substr(0, colon);
  const std::string rest = colon == std::string::npos ? std::string() : head.substr(colon + 1);
  if (kind == "tty") {
    config.kind = LineConfig::Kind::kTty;
    config.device = rest;
    if (rest.empty()) {
      error = "tty: needs a device, as in tty:/dev/ttyS0";
      return false;
    }
  } else if (kind == "tcp") {
    config.kind = LineConfig::Kind::kTcp;
    if (!SplitHostPort(rest, false, config.address, config.port)) {
      error = "tcp: needs HOST:PORT, as in tcp:127.0.0.1:2323";
      return false;
    }
  } else if (kind == "listen") {
    config.kind = LineConfig::Kind::kListen;
    if (!SplitHostPort(rest, true, config.address, config.port)) {
      error = "listen: needs [HOST:]PORT, as in listen:2323";
      return false;
    }
    if (config.address.empty()) config.address = "127.0.0.1";
  } else if (kind == "fd") {
    config.kind = LineConfig::Kind::kFd;
    char* end = nullptr;
    const long fd = std::strtol(rest.c_str(), &end, 10);
    if (rest.empty() || *end != '\0' || fd < 0 || fd > 65535) {
      error = "fd: needs a descriptor number, as in fd:3";
      return false;
    }
    config.fd = static_cast<int>(fd);
  } else if (kind == "stdio" && colon == std::string::npos) {
    config.kind = LineConfig::Kind::kStdio;
  } else if (kind == "unix") {
    config.kind = LineConfig::Kind::kUnix;
    config.device = rest;
    if (rest.empty()) {
      error = "unix: needs a socket path, as in unix:/run/bbs/node1.sock";
      return false;
    }
  } else {
    error = "unknown line '" + text + "' (tty:DEVICE, tcp:HOST:PORT, listen:[HOST:]PORT, fd:N, stdio, unix:PATH)";
    return false;
  }
  while (!flags.empty()) {
    const size_t comma = flags.find(',');
    const std::string flag = flags.substr(0, comma);
    flags = comma == std::string::npos ? std::string() : flags.substr(comma + 1);
    if (flag == "telnet" && config.kind != LineConfig::Kind::kTty) {
      config.telnet = true;
    } else if (flag == "nocts" && config.kind == LineConfig::Kind::kTty) {
      config.noCts = true;
    } else if (flag == "utf8") {
      config.charset = LineCharset::kUtf8;
    } else if (flag.rfind("charset=", 0) == 0) {
      const std::string name = flag.substr(8);
      if (name == "cp437") config.charset = LineCharset::kCp437;
      else if (name == "utf8") config.charset = LineCharset::kUtf8;
      else if (name == "auto") config.charset = LineCharset::kAuto;
      else {
        error = "charset= takes auto, cp437 or utf8";
        return false;
      }
    } else if (flag.rfind("irq=", 0) == 0) {
      // IRQ 2 is the cascade; 0 (the timer) and 1 (the keyboard) are taken.
      const std::string number = flag.substr(4);
      char* end = nullptr;
      const long irq = std::strtol(number.c_str(), &end, 10);
      if (number.empty() || *end != '\0' || irq < 3 || irq > 15) {
        error = "irq= takes an interrupt line from 3 to 15";
        return false;
      }
      config.irq = static_cast<int>(irq);
    } else if (flag.rfind("stall=", 0) == 0 && config.kind != LineConfig::Kind::kTty) {
      // A tty's CTS is the modem's own flow control: no stall rule there.
      const std::string number = flag.substr(6);
      char* end = nullptr;
      const long seconds = std::strtol(number.c_str(), &end, 10);
      if (number.empty() || *end != '\0' || seconds < 1 || seconds > 3600) {
        error = "stall= takes a number of seconds from 1 to 3600";
        return false;
      }
      config.stallSeconds = static_cast<int>(seconds);
    } else {
      error = "'" + flag + "' does not apply to " + kind +
              ": lines (telnet, stall=N: sockets and stdio; nocts: tty; irq=N, charset=, utf8: any)";
      return false;
    }
  }
  return true;
}

bool ConfigureComLine(int port, const std::string& config, std::string& error) {
  if (!ValidPort(port)) {
    error = "no such port";
    return false;
  }
  LineConfig parsed;
  if (!ParseLineConfig(config, parsed, error)) return false;
  TheWiring().configs[port] = config;
  return true;
}

std::string ComLineConfig(int port) {
  if (!ValidPort(port)) return {};
  if (!TheWiring().configs[port].empty()) return TheWiring().configs[port];
  return "tty:/dev/ttyS" + std::to_string(port - 1);
}

bool AnyComLineOnStdio() {
  for (const auto& s : TheWiring().configs)
    if (s == "stdio" || s.rfind("stdio,", 0) == 0) return true;
  return false;
}

int ComLineIrq(int port) {
  LineConfig config;
  std::string error;
  if (!ValidPort(port) || !ParseLineConfig(ComLineConfig(port), config, error)) return 0;
  return config.irq;
}

void ResetComLineConfigs() {
  for (auto& s : TheWiring().configs) s.clear();
}

void AttachLine(int port, Line* line) {
  if (ValidPort(port)) TheWiring().attached[port] = line;
  ++detail::wiringGeneration;
}

void DetachLine(Line* line) {
  for (Line*& l : TheWiring().attached)
    if (l == line) l = nullptr;
  ++detail::wiringGeneration;
}

Line& LineForPort(int port, Host& host) {
  Wiring& w = TheWiring();
  if (!ValidPort(port)) return w.dead;
  if (w.attached[port]) return *w.attached[port];
  if (w.opened[port]) return *w.opened[port];
  if (w.failed[port] || dynamic_cast<SimHost*>(&host)) return w.dead;
  const std::string text = ComLineConfig(port);
  LineConfig config;
  std::string error;
  std::unique_ptr<Line> line;
  if (ParseLineConfig(text, config, error)) line = FilterLine(Create(config), config);
  if (line && !line->Open(host, error)) line.reset();
  ++detail::wiringGeneration;
  if (!line) {
    w.failed[port] = true;
    host.Diagnostic("skrib: COM" + std::to_string(port) + " (" + text + "): " + error);
    return w.dead;
  }
  w.opened[port] = std::move(line);
  return *w.opened[port];
}

void ResetLines() {
  Wiring& w = TheWiring();
  ++detail::wiringGeneration;
  for (auto& line : w.opened) {
    if (line) line->Close();
    line.reset();
  }
  w.failed.fill(false);
}

}  // namespace host
