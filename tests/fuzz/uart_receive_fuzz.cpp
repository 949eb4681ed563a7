// The receive path: the caller's bytes over the simulated line into the modelled UART,
// its FIFO and interrupt through the interrupt controllers into the driver's handler and
// its 1024-byte ring, read back by the door. As long as the door never leaves 1023
// bytes unread, every byte arrives once, in order, except XON and XOFF, which only
// steer sending; XoffHeld follows the last of them.
//
// Input: byte 0 picks the rate and the FIFO trigger level; then operations:
//   0..199    the caller sends the next 4n+1 bytes
//   200..239  the door reads up to 25(n-200) bytes
//   240..255  (n-240) x 50 ms pass
#include <string>

#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "fuzz_support.h"
#include "host/lines/sim_line.h"
#include "host/real/wall_clock.h"
#include "pc/machine.h"

namespace {

constexpr int32_t kRates[] = {300, 1200, 2400, 9600, 19200, 38400, 57600, 115200};
constexpr int16_t kFifoLevels[] = {0, 1, 4, 8, 14, 14, 14, 14};

// Let `micros` pass on the simulated clock, entering the machine (that is where the UART
// takes in the line and interrupts are delivered) every `step` while bytes wait on the
// line, and across a quiet line at once, since nothing can arrive there. The step is the
// time the FIFO takes to fill to its trigger level, one character time without FIFO (such
// a UART takes one byte an entry): the entries at which a real UART would interrupt.
void Pass(skribtest::SimMachine& m, const host::SimLine& line, int64_t micros, int64_t step) {
  const int64_t end = m.sim.Now() + micros;
  while (m.sim.Now() < end) {
    m.sim.Advance(line.PendingToDoor() > 0 ? std::min(step, end - m.sim.Now()) : end - m.sim.Now());
    pc::PrepareToWait();  // the first entry after a wait looks, whatever the look interval
    pc::Sync();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using skribfuzz::Check;
  if (size == 0) return 0;
  // The machine looks at the line as seldom as on the real host, but at every step of Pass.
  skribtest::SimMachine& m =
      skribfuzz::FreshMachine([](host::SimHost& sim) { sim.lookInterval = host::kRealHostLookInterval; });
  host::SimLine line(m.sim);
  host::AttachLine(1, &line);
  const int32_t rate = kRates[data[0] & 7];
  const int64_t charMicros = 10'000'000 / rate + 1;
  DoorState.ComPort = 1;
  DoorState.BaudRate = rate;
  OpenPort(1);
  SetPortParameters(rate, 8, 0, 1);
  const int16_t fifoLevel = kFifoLevels[(data[0] >> 3) & 7];
  SetFifoLevel(fifoLevel);
  const int64_t step = charMicros * std::max<int64_t>(1, fifoLevel);

  std::string expected, got;
  expected.reserve(size);  // no byte more than the input can arrive
  got.reserve(size);
  bool held = false;
  size_t unread = 0;  // bytes stored in the ring and not yet read, as the door counts them
  auto readUpTo = [&](size_t n) {
    for (size_t i = 0; i < n && PortByteWaiting(); ++i) {
      got.push_back(static_cast<char>(PortReadByte()));
      if (unread) --unread;
    }
  };
  auto drain = [&] {
    // Until everything sent has arrived and the FIFO's time-out (four character times)
    // has had time to fire.
    for (int quiet = 0, guard = 0; quiet < 8 && guard < 1'000'000; ++guard) {
      Pass(m, line, step, step);
      readUpTo(kRxBufferSize);
      quiet = line.PendingToDoor() > 0 ? 0 : quiet + 1;
    }
    unread = 0;
  };

  for (size_t i = 1; i < size;) {
    const uint8_t op = data[i++];
    if (op < 200) {
      const size_t n = std::min<size_t>(static_cast<size_t>(op) * 4 + 1, size - i);
      std::string chunk(reinterpret_cast<const char*>(data) + i, n);
      i += n;
      // Keep the ring from overflowing: its loss of 1024 bytes is by design.
      if (unread + n > 1000) drain();
      line.CallerSends(chunk);
      for (char c : chunk) {
        if (c == 19) held = true;
        else if (c == 17) held = false;
        else {
          held = false;
          expected.push_back(c);
          ++unread;
        }
      }
      Pass(m, line, charMicros * static_cast<int64_t>(n + 2), step);
    } else if (op < 240) {
      readUpTo(static_cast<size_t>(op - 200) * 25);
    } else {
      Pass(m, line, static_cast<int64_t>(op - 240) * 50'000, step);
    }
  }
  drain();
  Check(line.PendingToDoor() == 0, "the UART stopped taking bytes from the line");
  Check(got == expected, "received bytes lost, doubled or out of order");
  Check(XoffHeld == held, "XoffHeld does not follow the last flow-control byte");
  Check(!PortByteWaiting() && PortReadByte() == 255, "an empty ring does not read 255");
  ClosePort();
  host::AttachLine(1, nullptr);
  return 0;
}
