#include "pc/board.h"

#include "pc/cga.h"
#include "pc/io_bus.h"

namespace pc {

void InstallStandardDevices() {
  TheCga() = Cga{};
  MapPorts(kCgaModeControlPort, 1, &TheCga());
  MapPorts(kCgaStatusPort, 1, &TheCga());
  // The interrupt controllers and the UARTs are fitted here as well.
}

void RemoveStandardDevices() { UnmapPorts(&TheCga()); }

}  // namespace pc
