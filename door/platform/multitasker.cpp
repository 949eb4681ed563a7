#include "door/platform/multitasker.h"

#include "door/state/reset.h"
#include "pc/cpu.h"
#include "pc/regs.h"

int16_t MultitaskerKind;

namespace {

const StateReset reset([] { MultitaskerKind = 0; });

constexpr uint8_t kDosInterrupt = 0x21;
constexpr uint8_t kMultiplexInterrupt = 0x2F;
constexpr uint8_t kSystemServicesInterrupt = 0x15;
constexpr uint8_t kOs2VersionFloor = 20;  // the OS/2 DOS box reports its version as 20.xx
constexpr uint8_t kOs2IdleMinor = 10;

pc::Regs Call(uint8_t interrupt, uint16_t ax) {
  pc::Regs r;
  r.ax = ax;
  pc::Intr(interrupt, r);
  return r;
}

bool NeverPresent() { return false; }

// Set-date with the signature in CX:DX; plain DOS refuses the date with AL = FFh.
bool DesqviewPresent() {
  pc::Regs r;
  r.ax = 0x2B01;
  r.cx = 0x4445;
  r.dx = 0x5351;
  pc::Intr(kDosInterrupt, r);
  return r.al() != 0xFF;
}

// 00h, 80h: no Windows; 01h, FFh: Windows/386 2.x; 02h: not enhanced mode.
bool EnhancedWindowsPresent() {
  const uint8_t al = Call(kMultiplexInterrupt, 0x1600).al();
  return al >= 3 && al != 0x80 && al != 0xFF;
}

bool Os2BelowMinorTen() {
  const pc::Regs r = Call(kDosInterrupt, 0x3000);
  return r.al() >= kOs2VersionFloor && r.ah() < kOs2IdleMinor;
}

bool Os2FromMinorTen() {
  const pc::Regs r = Call(kDosInterrupt, 0x3000);
  return r.al() >= kOs2VersionFloor && r.ah() >= kOs2IdleMinor;
}

void ReleaseNothing() {}

// Give up the slice on DESQview's own stack.
void ReleaseDesqview() {
  Call(kSystemServicesInterrupt, 0x101A);
  Call(kSystemServicesInterrupt, 0x1000);
  Call(kSystemServicesInterrupt, 0x1025);
}

void ReleaseVirtualMachine() { Call(kMultiplexInterrupt, 0x1680); }

// The VDM traps the HLT, sees its signature bytes and resumes after them; interrupts must
// be on for it to come back.
void ReleaseOs2Idle() {
  pc::EnableInterrupts();
  pc::HaltWithIdleSignature();
}

}  // namespace

const MultitaskerTest MultitaskerTests[kMultitaskerKinds] = {
    NeverPresent, DesqviewPresent, EnhancedWindowsPresent, Os2BelowMinorTen, Os2FromMinorTen};

const MultitaskerRelease MultitaskerReleases[kMultitaskerKinds] = {
    ReleaseNothing, ReleaseDesqview, ReleaseVirtualMachine, ReleaseVirtualMachine, ReleaseOs2Idle};

int16_t DetectMultitasker() {
  for (int16_t kind = 1; kind < kMultitaskerKinds; ++kind) {
    if (MultitaskerTests[kind]()) {
      MultitaskerKind = kind;
      return kind;
    }
  }
  return 0;
}

void ReleaseTimeSlice() {
  if (static_cast<uint16_t>(MultitaskerKind) < kMultitaskerKinds) MultitaskerReleases[MultitaskerKind]();
}
