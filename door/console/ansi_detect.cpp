#include "door/console/ansi_detect.h"

#include <string_view>

#include "door/console/door_console.h"
#include "door/platform/multitasker.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "door/state/exit_reason.h"
#include "pc/dos.h"
#include "pc/memory.h"

namespace {

constexpr uint8_t kEscape = 27;
constexpr int16_t kNoByte = -1;
// A terminal's report (ESC [ row ; column R) is a handful of bytes. Without a bound a
// caller who keeps sending would hold the door here, past its time and idle limits.
constexpr int kMostReportBytes = 32;

// The cursor-position request, then four backspace-blank-backspace triples that erase
// what a terminal printing the request instead of answering it shows.
constexpr std::string_view kProbe = "\x1B[6n\b \b\b \b\b \b\b \b";

// The low word of the BIOS tick count at 0040:006Ch. The loop's own port accesses have
// just brought it up to date (each is an entry into the machine).
uint16_t TickCount() { return pc::TickCountWord(); }

}  // namespace

int16_t ReadByteTimed(uint16_t Seconds) {
  uint16_t last = TickCount();
  int32_t remaining = 18 * static_cast<int32_t>(Seconds);  // 18 a second, not 18.2
  for (;;) {
    if (!CarrierPresent()) {  // the caller is gone: end, no message
      NoteExitReason("carrier lost");
      pc::dos::Halt(0);
    }
    if (PortByteWaiting()) return static_cast<int16_t>(PortReadByte() & 0xFF);
    const uint16_t now = TickCount();
    if (now != last) {
      --remaining;
      last = now;
      if (remaining <= 0) return kNoByte;
    }
    // Under a multitasker the wait gives its slice back, as the key wait does: the host
    // then wakes at the next byte or tick rather than spinning a core for seconds.
    if (DoorState.MultitaskerPresent != 0) ReleaseTimeSlice();
  }
}

bool DetectAnsi() {
  if (DoorState.BaudRate == 0) return true;  // local: the console is an ANSI screen
  while (CarrierPresent() && PortByteWaiting()) (void)PortReadByte();
  DoorWrite(kProbe);
  const int16_t first = ReadByteTimed(DoorState.BaudRate < 2400 ? 6 : 3);
  if (first != kEscape) return false;
  // The rest of the report (digits, ';', 'R') is dropped unread, up to a second's silence.
  for (int dropped = 0; dropped < kMostReportBytes && CarrierPresent(); ++dropped) {
    if (ReadByteTimed(1) == kNoByte) break;
  }
  return true;
}
