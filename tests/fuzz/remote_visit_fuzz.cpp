// A whole remote visit driven by the caller's bytes: whatever arrives on COM1, in eight-
// byte pieces on the simulated clock, the door ends with exit code 0, the status bar
// keeps its rows and colour all the while, and the board holds its old entries and at
// most one new, clean entry after them.
//
// Input: byte 0 sets the pace, the rest is what the caller sends. Its low three bits
// space the pieces 50 ms x (1 + n) apart, and the caller hangs up two seconds after the
// last piece; but for byte 0 = FFh it stays on, silent, and the door's own limits must
// end the visit (three simulated minutes of waiting, so one value of 256 only).
#include <string>

#include "app/skrib.h"
#include "door/state/startup.h"
#include "fuzz_support.h"
#include "host/lines/sim_line.h"
#include "host/real/wall_clock.h"

namespace {

const char kOld[] = "text 1\r\nname 1\r\ntext 2\r\nname 2\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using skribfuzz::Check;
  if (size == 0 || size > 4097) return 0;  // under four minutes of pieces
  const int64_t spacing = host::Millis(50) * (1 + (data[0] & 7));
  const bool staysOn = data[0] == 0xFF;
  ++data;
  --size;
  // As on the real host: the machine looks at the clock and the lines as seldom, and the
  // door, finding a multitasker, gives the host its time slices while it waits.
  skribtest::SimMachine& m = skribfuzz::FreshMachine([](host::SimHost& sim) {
    sim.lookInterval = host::kRealHostLookInterval;
    sim.multitasker.windowsCheckAl = 4;
  });
  skribfuzz::ConfineToWorkDir();
  skribfuzz::WriteReadOnlyFile("door.cfg", "GAP\r\n\\\r\n\r\n\r\n0\r\n");
  skribfuzz::WriteReadOnlyFile("DOOR.SYS",
                       "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nAnn Example\r\nTown\r\n555\r\n555\r\n\r\n"
                       "10\r\n1\r\n01/01/90\r\n3600\r\n5\r\nGR\r\n");
  skribfuzz::WriteFile("Skrib.dat", kOld);
  skribfuzz::WriteReadOnlyFile("title.ans", "\x1b[2J\x1b[1;33mTHE SKRIB\r\n");
  skribfuzz::RemoveFile("skribset.cfg");
  m.SetParams({"door.cfg"});
  host::SimLine line(m.sim);
  host::AttachLine(1, &line);
  const int64_t start = m.sim.Now();
  int64_t at = start + host::Seconds(1);
  for (size_t i = 0; i < size; i += 8, at += spacing)
    line.CallerSendsAt(at, std::string(reinterpret_cast<const char*>(data) + i, std::min<size_t>(8, size - i)));
  if (!staysOn) line.HangUpAt(at + host::Seconds(2));
  bool barKept = true;
  bool started = false;
  std::function<void()> look = [&] {
    if (started) barKept = barKept && skribfuzz::StatusRowsInBarColour();
    m.sim.At(m.sim.Now() + host::Seconds(1), look);
  };
  m.sim.At(start + host::Seconds(1), look);
  const int code = m.Run([&] {
    DoorStartUp();
    started = true;
    SkribMain();
  });
  host::AttachLine(1, nullptr);
  Check(code == 0, "the visit ended with a non-zero exit code");
  Check(barKept, "the status bar lost its rows or colour during the visit");
  Check(skribfuzz::StatusRowsWiped(), "status rows not wiped at the end");
  Check(static_cast<double>(m.sim.Now() - start) < host::Seconds(60 * 9), "the visit outlasted its limits");
  const std::string board = skribfuzz::ReadFile("Skrib.dat");
  Check(board.compare(0, sizeof kOld - 1, kOld) == 0, "old entries changed");
  const std::string added = board.substr(sizeof kOld - 1);
  if (!added.empty()) {
    const size_t cr = added.find("\r\n");
    Check(cr != std::string::npos && cr <= 79, "the new entry's text is no line of at most 79");
    for (size_t i = 0; i < cr; ++i)
      Check(static_cast<uint8_t>(added[i]) >= 32 && added[i] != 127, "a control byte stored in the entry");
    Check(added.substr(cr + 2) == "Ann Example\r\n", "the new entry's name is not the caller's");
  }
  return 0;
}
