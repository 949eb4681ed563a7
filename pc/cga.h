// The CGA's status register (3DAh) and mode control register (3D8h).
#pragma once

#include <cstdint>

#include "pc/io_bus.h"

namespace pc {

inline constexpr uint16_t kCgaModeControlPort = 0x3D8;
inline constexpr uint16_t kCgaStatusPort = 0x3DA;
inline constexpr uint8_t kCgaStatusVerticalRetrace = 0x08;
inline constexpr uint8_t kCgaModeVideoEnable = 0x08;

class Cga : public IoDevice {
 public:
  uint8_t In(uint16_t port) override;
  void Out(uint16_t port, uint8_t value) override;
  uint8_t modeControl = 0x29;  // 80x25 text, video on, blink
 private:
  uint8_t statusReads_ = 0;
};

Cga& TheCga();

}  // namespace pc
