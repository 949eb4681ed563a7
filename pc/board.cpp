#include "pc/board.h"

#include "host/lines/com_lines.h"
#include "host/lines/line.h"
#include "pc/cga.h"
#include "pc/cpu.h"
#include "pc/device.h"
#include "pc/io_bus.h"
#include "pc/pic8259.h"
#include "pc/uart16550.h"

namespace pc {

void ResetUarts();

void InstallStandardDevices() {
  TheCga() = Cga{};
  MapPorts(kCgaModeControlPort, 1, &TheCga());
  MapPorts(kCgaStatusPort, 1, &TheCga());

  ThePics().Reset();
  MapPorts(kPic1Base, 2, &ThePics().first);
  MapPorts(kPic2Base, 2, &ThePics().second);
  AttachInterruptController(&ThePics());

  // COM1-COM4 at the standard addresses, COM1/COM3 on IRQ 4 and COM2/COM4 on IRQ 3
  // unless the sysop set a port's card to another line.
  // Their lines are opened when the door first uses a port.
  host::ResetLines();
  ResetUarts();
  for (int com = 1; com <= 4; ++com) {
    Uart16550& uart = ComUart(com);
    if (const int irq = host::ComLineIrq(com)) uart.SetIrq(irq);  // the card's jumper
    MapPorts(uart.base(), 8, &uart);
    AddPolledDevice(&uart);
  }
}

void RemoveStandardDevices() {
  UnmapPorts(&TheCga());
  UnmapPorts(&ThePics().first);
  UnmapPorts(&ThePics().second);
  AttachInterruptController(nullptr);
  for (int com = 1; com <= 4; ++com) {
    UnmapPorts(&ComUart(com));
    RemovePolledDevice(&ComUart(com));
  }
}

}  // namespace pc
