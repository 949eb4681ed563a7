#include "host/lines/com_lines.h"

#include <array>

namespace host {
namespace {
std::array<std::string, 5>& Specs() {
  static std::array<std::string, 5> specs;
  return specs;
}
}  // namespace

bool ConfigureComLine(int port, const std::string& spec, std::string& error) {
  if (port < 1 || port > 4) {
    error = "no such port";
    return false;
  }
  Specs()[port] = spec;
  return true;
}

std::string ComLineSpec(int port) {
  if (port < 1 || port > 4) return {};
  if (!Specs()[port].empty()) return Specs()[port];
  return "tty:/dev/ttyS" + std::to_string(port - 1);
}

bool AnyComLineOnStdio() {
  for (const auto& s : Specs())
    if (s.rfind("stdio", 0) == 0) return true;
  return false;
}

}  // namespace host
