// UnmapPorts visits only the ranges a device was mapped to; the port table afterwards is
// the one a scan of all 65536 ports leaves, whatever overlaps and re-mappings came before.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "pc/io_bus.h"

namespace {

struct Dummy : pc::IoDevice {
  uint8_t In(uint16_t) override { return 0; }
  void Out(uint16_t, uint8_t) override {}
};

TEST(UnmapPorts, LeavesTheTableAFullScanLeaves) {
  std::array<Dummy, 4> devices;
  std::vector<pc::IoDevice*> plain(0x10000, nullptr);  // the table as the plain scan keeps it
  std::mt19937 random(1234);
  auto check = [&](int step) {
    for (uint32_t p = 0; p < 0x10000; ++p)
      if (pc::detail::portDevices[p] != plain[p]) {
        ADD_FAILURE() << "step " << step << ": port " << p << " differs";
        return false;
      }
    return true;
  };
  for (int step = 0; step < 400; ++step) {
    pc::IoDevice* d = &devices[random() % devices.size()];
    if (random() % 3 != 0) {
      // Ranges that overlap each other often, and some that run past the last port.
      const auto first = static_cast<uint16_t>(random() % 2 ? 0x3F0 + random() % 32 : 0xFFF0 + random() % 16);
      const auto count = static_cast<uint16_t>(1 + random() % 24);
      pc::MapPorts(first, count, d);
      for (uint32_t p = first; p < static_cast<uint32_t>(first) + count && p < 0x10000; ++p) plain[p] = d;
    } else {
      pc::UnmapPorts(d);
      for (auto& entry : plain)
        if (entry == d) entry = nullptr;
    }
    if (!check(step)) break;
  }
  for (Dummy& d : devices) pc::UnmapPorts(&d);
  for (uint32_t p = 0; p < 0x10000; ++p) ASSERT_EQ(pc::detail::portDevices[p], nullptr) << p;
}

}  // namespace
