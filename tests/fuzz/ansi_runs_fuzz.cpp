// The interpreter's one entry for a text, AnsiWrite, against AnsiWriteChar of each byte:
// from the same start, the text cut into pieces at points the input gives must leave the
// same cells and attributes, cursor, attribute, sequence being collected, saved position,
// window and beeps.
//
// Input: 8 bytes of start (window, cursor, attribute, saved position, a sequence already
// begun, video mode), a count N, N piece lengths (1 to 256 each; the rest is one last
// piece), then the text.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "door/console/ansi.h"
#include "door/platform/console.h"
#include "fuzz_support.h"
#include "pc/bios.h"
#include "pc/memory.h"

namespace {

// Both text segments, with the room past the screen that a cursor off the screen reaches.
constexpr uint32_t kVideoStart = pc::Linear(pc::kMonoTextSegment, 0);
constexpr uint32_t kVideoEnd = pc::Linear(pc::kColourTextSegment, 0) + 0x10000;

struct Snapshot {
  std::vector<uint8_t> video;
  uint16_t cursor = 0;
  uint8_t videoMode = 3;
  uint8_t attribute = 7;
  std::string escape;
  int16_t savedRow = 1, savedColumn = 1;
  std::array<int, 4> window{};  // left, top, right, bottom
  int beeps = 0;
  bool operator==(const Snapshot&) const = default;
};

void Take(const skribtest::SimMachine& m, Snapshot& s) {
  s.video.assign(pc::MemoryBase() + kVideoStart, pc::MemoryBase() + kVideoEnd);
  s.cursor = pc::PeekW(pc::kBiosDataSegment, pc::kBdaCursorPos);
  s.videoMode = pc::PeekB(pc::kBiosDataSegment, pc::kBdaVideoMode);
  s.attribute = ConsoleAttribute;
  s.escape = EscapeBuffer;
  s.savedRow = SavedRow;
  s.savedColumn = SavedColumn;
  const ConsoleWindowRect w = ConsoleCurrentWindow();
  s.window = {w.left, w.top, w.right, w.bottom};
  s.beeps = m.sim.beeps;
}

// A start the input chooses: every state the door's own output can leave, and a few (a
// cursor off the screen, mode 7) that other code can. It depends on nothing else, so it
// is simply set again for the second path.
void Start(const uint8_t* h) {
  // The same screen for every input, so a crash repeats alone.
  static const std::vector<uint8_t> screen = [] {
    std::vector<uint8_t> bytes(kVideoEnd - kVideoStart);
    for (uint32_t a = 0; a < bytes.size(); ++a) bytes[a] = static_cast<uint8_t>(a * 7 + (a >> 8));
    return bytes;
  }();
  std::memcpy(pc::MemoryBase() + kVideoStart, screen.data(), screen.size());
  pc::PokeB(pc::kBiosDataSegment, pc::kBdaVideoMode, (h[0] & 0x80) ? 7 : 3);
  auto in = [](uint8_t b, int low, int high) { return low + b % (high - low + 1); };
  int left = 1, top = 1, right = 80, bottom = 25;
  switch (h[0] & 3) {
    case 0: break;
    case 1: bottom = 23; break;
    case 2: top = in(h[1], 1, 25); bottom = in(h[2], top, 25); break;
    default:
      left = in(h[1], 1, 80), top = in(h[2] >> 3, 1, 25);
      right = in(h[3], left, 80), bottom = in(h[4] >> 3, top, 25);
      break;
  }
  ConsoleWindow(left, top, right, bottom);
  switch ((h[0] >> 2) & 7) {
    case 0: pc::SetCursorPosition(h[4] % 80, h[5] % 25); break;  // anywhere on the screen
    case 1: pc::SetCursorPosition(h[4], h[5]); break;            // off the screen
    default: pc::SetCursorPosition(in(h[4], left, right) - 1, in(h[5], top, bottom) - 1); break;
  }
  ConsoleAttribute = h[6];
  SavedRow = static_cast<int16_t>(h[7] % 31);
  SavedColumn = static_cast<int16_t>(h[7] / 31 * 11 % 91);
  EscapeBuffer.clear();
  switch ((h[0] >> 5) & 3) {  // a sequence already begun
    case 1: EscapeBuffer = "\x1B"; break;
    case 2: EscapeBuffer = "\x1B[1"; break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = 8;
  if (size < kHeader + 1) return 0;
  // Made once: the start below sets everything the interpreter reads.
  static skribtest::SimMachine& m = skribfuzz::FreshMachine();
  const size_t pieces = std::min<size_t>(data[kHeader], size - kHeader - 1);
  const uint8_t* lengths = data + kHeader + 1;
  const std::string_view text(reinterpret_cast<const char*>(lengths + pieces), size - kHeader - 1 - pieces);

  static Snapshot expected, got;
  const int beeps = m.sim.beeps;
  Start(data);
  for (char c : text) {
    AnsiWriteChar(static_cast<uint8_t>(c));
    skribfuzz::Check(EscapeBuffer.size() <= EscapeText::kMax, "escape buffer past its bound");
  }
  Take(m, expected);

  Start(data);
  m.sim.beeps = beeps;
  size_t at = 0;
  for (size_t i = 0; i < pieces && at < text.size(); ++i) {
    const size_t n = std::min<size_t>(lengths[i] + 1u, text.size() - at);
    AnsiWrite(text.substr(at, n));
    at += n;
  }
  if (at < text.size()) AnsiWrite(text.substr(at));
  Take(m, got);

  skribfuzz::Check(got.video == expected.video, "AnsiWrite drew other cells than byte by byte");
  skribfuzz::Check(got.cursor == expected.cursor, "AnsiWrite left the cursor elsewhere");
  skribfuzz::Check(got.attribute == expected.attribute, "AnsiWrite left another ConsoleAttribute");
  skribfuzz::Check(got.escape == expected.escape, "AnsiWrite left another EscapeBuffer");
  skribfuzz::Check(got.savedRow == expected.savedRow && got.savedColumn == expected.savedColumn,
                   "AnsiWrite left another saved position");
  skribfuzz::Check(got == expected, "AnsiWrite left another window, mode or beep count");
  return 0;
}
