// Which line each COM port is wired to: the --com options, the tests' attachments, and
// the backends opened on first use.
#include "host/lines/com_lines.h"

#include <array>
#include <memory>

#include "host/lines/caller_line.h"
#include "host/lines/line.h"
#include "host/lines/line_config.h"
#include "host/real/diagnostics.h"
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

}  // namespace

Line::~Line() { DetachLine(this); }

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

bool ComLineGiven(int port) { return ValidPort(port) && !TheWiring().configs[port].empty(); }

bool AnyComLineOnStdio() {
  for (const auto& s : TheWiring().configs)
    if (LineSharesTerminal(s)) return true;
  return false;
}

bool AnyComLineReachesStderr() {
  for (const auto& s : TheWiring().configs)
    if (LineReachesStderr(s)) return true;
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
  // The default device is this machine's own UART, which may not be where the call is:
  // say which line was taken, before an open that may wait.
  if (w.configs[port].empty())
    Notice(host, "skrib: COM" + std::to_string(port) + " is " + text + " (no --com" + std::to_string(port) + " given)");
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
