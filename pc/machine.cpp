/*
 * Keeps one process-wide machine in step with the host's clock. PowerOn clears memory, installs
 * the devices and makes the first entry; later looks update the BIOS tick count, poll the
 * registered devices and then deliver interrupts. Before blocking, a caller runs PrepareToWait,
 * which flushes those devices and forces a fresh look, and bounds its wait with DevicesDueMicros.
 */
#include "pc/machine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/bios.h"
#include "pc/clock_reads.h"
#include "pc/board.h"
#include "pc/cpu.h"
#include "pc/device.h"
#include "pc/io_bus.h"
#include "pc/memory.h"

namespace pc {

void ResetCpu();
namespace dos {
void ResetDos();
}

namespace {

struct MachineState {
  host::Host* host = nullptr;
  std::vector<PolledDevice*> polled;
  bool syncing = false;
  int32_t lookInterval = 1;
  int64_t lastMicros = 0;
  // The tick the clock was last in, [tickStart, tickEnd) in host time: most looks fall
  // inside it and need no division.
  int64_t tickStart = 0, tickEnd = 0;
  uint32_t ticks = 0;
};

MachineState& State() {
  static MachineState state;
  return state;
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The timer interrupt's work: ticks since midnight, and the midnight flag.
void FollowClock(MachineState& s, int64_t now) {
  if (now < s.tickStart || now >= s.tickEnd) {
    // Midnight is a tick boundary, so crossing it leaves the cached range and is caught here; a
    // clock set back raises no flag.
    if (now / host::kMicrosPerDay != s.lastMicros / host::kMicrosPerDay && now > s.lastMicros)
      PokeB(kBiosDataSegment, kBdaTimerOverflow, 1);
    s.ticks = TicksForMicros(now);
    const int64_t dayStart = FloorDiv(now, host::kMicrosPerDay) * host::kMicrosPerDay;
    // Rounding up matches the rounding down in TicksForMicros: tick 1 begins at 54925.49 us, so
    // its range is [54926, 109851) and 54925 is still tick 0.
    s.tickStart = dayStart + CeilDiv(static_cast<int64_t>(s.ticks) * host::kMicrosPerDay, kTicksPerDay);
    s.tickEnd = dayStart + CeilDiv((static_cast<int64_t>(s.ticks) + 1) * host::kMicrosPerDay, kTicksPerDay);
  }
  s.lastMicros = now;
  PokeD(kBiosDataSegment, kBdaTimerTicks, s.ticks);
}

}  // namespace

uint32_t TicksForMicros(int64_t micros) {
  // The second modulo handles negative times: -1 becomes the day's last microsecond, tick 1573039.
  const int64_t inDay = ((micros % host::kMicrosPerDay) + host::kMicrosPerDay) % host::kMicrosPerDay;
  return static_cast<uint32_t>((inDay * static_cast<int64_t>(kTicksPerDay)) / host::kMicrosPerDay);
}

void PowerOn(host::Host& host) {
  MachineState& s = State();
  RemoveStandardDevices();
  s.polled.clear();
  s.host = &host;
  s.syncing = false;
  std::memset(MemoryBase(), 0, kMemorySize);
  ResetCpu();
  dos::ResetDos();
  InitialiseBios(host.VideoMode());
  s.lookInterval = std::max(1, host.LookInterval());
  detail::skipIdlePolls = host.SkipsIdlePolls();
  s.lastMicros = host.NowMicros();
  // An empty range makes the first look compute the tick.
  s.tickStart = s.tickEnd = 0;
  InstallStandardDevices();
  detail::entriesBeforeLook = 0;
  (void)TakeClocksRead();
  Sync();
}

bool PoweredOn() { return State().host != nullptr; }

host::Host& Host() { return *State().host; }

void detail::Look() {
  MachineState& s = State();
  entriesBeforeLook = s.lookInterval;
  // A device that enters the machine from Poll must not start a second pass; the flag drops before
  // DeliverInterrupts so that handlers can look again.
  if (!s.host || s.syncing) return;
  s.syncing = true;
  FollowClock(s, s.host->NowMicros());
  for (PolledDevice* device : s.polled) device->Poll();
  s.syncing = false;
  DeliverInterrupts();
}

void PrepareToWait() {
  MachineState& s = State();
  detail::entriesBeforeLook = 0;
  if (!s.host) return;
  for (PolledDevice* device : s.polled) device->Flush();
  PresentScreen();
}

int64_t DevicesDueMicros() {
  int64_t due = INT64_MAX;
  for (PolledDevice* device : State().polled) due = std::min(due, device->DueMicros());
  return due;
}

void AddPolledDevice(PolledDevice* device) { State().polled.push_back(device); }

// Not to be called from Poll or Flush: erasing would invalidate the loop over this vector.
void RemovePolledDevice(PolledDevice* device) {
  auto& v = State().polled;
  v.erase(std::remove(v.begin(), v.end(), device), v.end());
}

}  // namespace pc
