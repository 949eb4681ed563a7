#include "pc/cga.h"

namespace pc {

uint8_t Cga::In(uint16_t port) {
  if (port != kCgaStatusPort) return 0xFF;
  // Retrace comes round every few reads, so a wait for it always ends.
  ++statusReads_;
  return (statusReads_ % 4 == 0) ? (kCgaStatusVerticalRetrace | 0x01) : 0x00;
}

void Cga::Out(uint16_t port, uint8_t value) {
  if (port == kCgaModeControlPort) modeControl = value;
}

Cga& TheCga() {
  static Cga cga;
  return cga;
}

}  // namespace pc
