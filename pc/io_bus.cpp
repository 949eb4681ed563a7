#include "pc/io_bus.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace pc {
namespace {

bool anyMapped = false;  // the first power-on has nothing to unmap: skip the scans
std::vector<std::string> trace;

void TracePort(const char* direction, uint16_t port, uint8_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%s %03X %02X", direction, port, value);
  trace.emplace_back(text);
}

}  // namespace

namespace detail {

uint8_t InFromDevice(uint16_t port) {
  IoDevice* device = portDevices[port];
  const uint8_t value = device ? device->In(port) : 0xFF;
  if (tracing) TracePort("in", port, value);
  return value;
}

void TraceOut(uint16_t port, uint8_t value) { TracePort("out", port, value); }

void AddTrace(std::string_view line) { trace.emplace_back(line); }

}  // namespace detail

void MapPorts(uint16_t first, uint16_t count, IoDevice* device) {
  anyMapped = true;
  for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p < 0x10000; ++p) {
    detail::portDevices[p] = device;
    detail::portImages[p] = 0;
    detail::portIdleWrites[p] = 0;
  }
}

void UnmapPorts(IoDevice* device) {
  if (!anyMapped) return;
  for (size_t p = 0; p < 0x10000; ++p) {
    if (detail::portDevices[p] != device) continue;
    detail::portDevices[p] = nullptr;
    detail::portImages[p] = 0;
    detail::portIdleWrites[p] = 0;
  }
}

void StartPortTrace() {
  trace.clear();
  detail::tracing = true;
  // What the devices published would answer accesses without the trace seeing them.
  std::fill(std::begin(detail::portImages), std::end(detail::portImages), 0);
  std::fill(std::begin(detail::portIdleWrites), std::end(detail::portIdleWrites), 0);
}

std::vector<std::string> StopPortTrace() {
  detail::tracing = false;
  return std::move(trace);
}

}  // namespace pc
