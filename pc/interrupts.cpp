// The software interrupts the door issues, answered from the host's settings.
#include <algorithm>

#include "pc/bios.h"
#include "pc/clock_reads.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/regs.h"

namespace pc {
namespace {

constexpr int64_t kMicrosPerSecond = 1'000'000;

// The first microsecond of the BIOS tick after the one `now` falls in (ticks are 54925.4 us).
int64_t NextTickMicros(int64_t now) {
  const int64_t day = now / host::kMicrosPerDay;
  const int64_t tick = static_cast<int64_t>(TicksForMicros(now)) + 1;
  const int64_t next = day * host::kMicrosPerDay + (tick * host::kMicrosPerDay + kTicksPerDay - 1) / kTicksPerDay;
  return next <= now ? now + 1 : next;
}

// A time-slice release: the host blocks until a key, a line byte, a device's own due
// time, or the next moment at which a clock the door read since its last release can
// change: the next tick if it watched the tick count, the next whole second if only the
// time of day (the door counts that in whole seconds), never if it read no clock.
void ReleaseToHost() {
  PrepareToWait();
  const int64_t now = Host().NowMicros();
  const uint8_t read = TakeClocksRead();
  int64_t next = INT64_MAX;
  if (read & kReadTickCount) {
    next = NextTickMicros(now);
  } else if (read & kReadTimeOfDay) {
    next = (now / kMicrosPerSecond + 1) * kMicrosPerSecond;
  }
  next = std::min(next, std::max(DevicesDueMicros(), now));
  Host().WaitUntil(next);
  Sync();
}

void DosCall(Regs& r) {
  switch (r.ah()) {
    case 0x0E:  // select default drive
      r.set_al(dos::SetDefaultDrive(r.dl()));
      break;
    case 0x19:  // current default drive
      r.set_al(dos::GetDefaultDrive());
      break;
    case 0x2B: {  // set date; the DESQview probe passes CX='DE' DX='SQ' with AL=01h
      const bool probe = r.al() == 0x01 && r.cx == 0x4445 && r.dx == 0x5351;
      if (probe && Host().Multitasker().desqview) {
        r.ax = 0x0200;  // DESQview answers with its version (2.00), AL != FFh
      } else {
        r.set_al(0xFF);  // the date is refused
      }
      break;
    }
    case 0x2C: {  // get time
      NoteClockRead(kReadTimeOfDay);
      const dos::TimeOfDay t = dos::GetTime();
      r.set_cx(static_cast<uint8_t>(t.hour), static_cast<uint8_t>(t.minute));
      r.set_dx(static_cast<uint8_t>(t.second), static_cast<uint8_t>(t.hundredths));
      break;
    }
    case 0x30: {  // DOS version: AL major, AH minor
      const dos::Version v = dos::GetVersion();
      r.set_al(v.major);
      r.set_ah(v.minor);
      r.bx = 0;
      r.cx = 0;
      break;
    }
    default:
      break;
  }
}

void Multiplex(Regs& r) {
  switch (r.ax) {
    case 0x1600:  // enhanced-mode Windows installation check
      r.set_al(Host().Multitasker().windowsCheckAl);
      break;
    case 0x1680:  // release the virtual machine's time slice
      ReleaseToHost();
      r.set_al(0);
      break;
    default:
      break;
  }
}

void SystemServices(Regs& r) {
  switch (r.ax) {
    case 0x1000:  // DESQview: give up the rest of the time slice
      ReleaseToHost();
      break;
    case 0x101A:  // DESQview: switch to its stack
    case 0x1025:  // DESQview: switch back
      break;
    default:
      r.carry = true;
      break;
  }
}

}  // namespace

void Intr(uint8_t number, Regs& regs) {
  Sync();
  switch (number) {
    case 0x10: VideoBios(regs); break;
    case 0x15: SystemServices(regs); break;
    case 0x21: DosCall(regs); break;
    case 0x2F: Multiplex(regs); break;
    default: break;
  }
}

void HaltWithIdleSignature() { ReleaseToHost(); }

}  // namespace pc
