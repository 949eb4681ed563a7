#include "pc/machine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/bios.h"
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
  int64_t lastMicros = 0;
};

MachineState& State() {
  static MachineState state;
  return state;
}

}  // namespace

uint32_t TicksForMicros(int64_t micros) {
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
  s.lastMicros = host.NowMicros();
  InstallStandardDevices();
  Sync();
}

bool PoweredOn() { return State().host != nullptr; }

host::Host& Host() { return *State().host; }

void Sync() {
  MachineState& s = State();
  if (!s.host || s.syncing) return;
  s.syncing = true;
  const int64_t now = s.host->NowMicros();
  // The timer interrupt's work: ticks since midnight, and the midnight flag.
  if (now / host::kMicrosPerDay != s.lastMicros / host::kMicrosPerDay && now > s.lastMicros)
    PokeB(kBiosDataSegment, kBdaTimerOverflow, 1);
  s.lastMicros = now;
  PokeD(kBiosDataSegment, kBdaTimerTicks, TicksForMicros(now));
  for (PolledDevice* device : s.polled) device->Poll();
  s.syncing = false;
  DeliverInterrupts();
}

void PrepareToWait() {
  MachineState& s = State();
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

void RemovePolledDevice(PolledDevice* device) {
  auto& v = State().polled;
  v.erase(std::remove(v.begin(), v.end(), device), v.end());
}

}  // namespace pc
