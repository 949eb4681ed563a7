#include "pc/io_bus.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace pc {
namespace {

// Every range MapPorts was given, so that UnmapPorts visits only the ports a device may
// hold instead of all 65536 (each power-on unmaps every standard device).
struct MappedRange {
  uint32_t first, end;
  IoDevice* device;
};
std::vector<MappedRange> mapped;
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
  mapped.push_back({first, std::min<uint32_t>(static_cast<uint32_t>(first) + count, 0x10000), device});
  for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p < 0x10000; ++p) {
    detail::portDevices[p] = device;
    detail::portImages[p] = 0;
    detail::portIdleWrites[p] = 0;
  }
}

void UnmapPorts(IoDevice* device) {
  for (const MappedRange& r : mapped) {
    if (r.device != device) continue;
    for (uint32_t p = r.first; p < r.end; ++p) {
      if (detail::portDevices[p] != device) continue;  // taken over by a later mapping
      detail::portDevices[p] = nullptr;
      detail::portImages[p] = 0;
      detail::portIdleWrites[p] = 0;
    }
  }
  std::erase_if(mapped, [device](const MappedRange& r) { return r.device == device; });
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
