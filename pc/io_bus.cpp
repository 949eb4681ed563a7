#include "pc/io_bus.h"

#include <array>
#include <cstdio>

#include "pc/machine.h"

namespace pc {
namespace {

struct Bus {
  std::array<IoDevice*, 0x10000> devices{};
  bool anyMapped = false;  // the first power-on has nothing to unmap: skip the scans
  bool tracing = false;
  std::vector<std::string> trace;
};

Bus& TheBus() {
  static Bus bus;
  return bus;
}

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace

uint8_t In(uint16_t port) {
  Sync();
  Bus& bus = TheBus();
  IoDevice* device = bus.devices[port];
  const uint8_t value = device ? device->In(port) : 0xFF;
  if (bus.tracing) bus.trace.push_back("in " + Hex(port, 3) + " " + Hex(value, 2));
  return value;
}

void Out(uint16_t port, uint8_t value) {
  Bus& bus = TheBus();
  if (bus.tracing) bus.trace.push_back("out " + Hex(port, 3) + " " + Hex(value, 2));
  if (IoDevice* device = bus.devices[port]) device->Out(port, value);
  Sync();
}

void MapPorts(uint16_t first, uint16_t count, IoDevice* device) {
  TheBus().anyMapped = true;
  for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p < 0x10000; ++p) TheBus().devices[p] = device;
}

void UnmapPorts(IoDevice* device) {
  if (!TheBus().anyMapped) return;
  for (auto& d : TheBus().devices)
    if (d == device) d = nullptr;
}

void StartPortTrace() {
  TheBus().trace.clear();
  TheBus().tracing = true;
}

std::vector<std::string> StopPortTrace() {
  TheBus().tracing = false;
  return std::move(TheBus().trace);
}

bool PortTraceActive() { return TheBus().tracing; }

void TraceEvent(const std::string& line) {
  if (TheBus().tracing) TheBus().trace.push_back(line);
}

}  // namespace pc
