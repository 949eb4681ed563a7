// LocalWrite draws runs of plain glyphs in one console call. Whatever the bytes, the
// result must be what the interpreter gives when it is fed one byte at a time: every
// cell and attribute, the cursor, the interpreter's state and the beeps.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "door/console/ansi.h"
#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "pc/bios.h"
#include "pc/memory.h"
#include "sim_machine.h"

namespace {

using skribtest::SimMachine;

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

Snapshot Take(const SimMachine& m) {
  Snapshot s;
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
  return s;
}

void Restore(SimMachine& m, const Snapshot& s) {
  std::memcpy(pc::MemoryBase() + kVideoStart, s.video.data(), s.video.size());
  ConsoleWindow(s.window[0], s.window[1], s.window[2], s.window[3]);
  pc::PokeW(pc::kBiosDataSegment, pc::kBdaCursorPos, s.cursor);
  pc::PokeB(pc::kBiosDataSegment, pc::kBdaVideoMode, s.videoMode);
  ConsoleAttribute = s.attribute;
  EscapeBuffer = s.escape;
  SavedRow = s.savedRow;
  SavedColumn = s.savedColumn;
  m.sim.beeps = s.beeps;
}

// Random output in the shapes a door writes: glyph runs (some long enough to wrap and
// scroll), sequences well and badly formed, control bytes, and plain noise.
class Bytes {
 public:
  explicit Bytes(std::mt19937& random) : random_(random) {}

  std::string Make() {
    std::string out;
    const int pieces = Pick(1, 12);
    for (int i = 0; i < pieces; ++i) AddPiece(out);
    return out;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  char Glyph() {
    static constexpr char kSpecial[] = {27, 0, 7, 8, 9, 10, 12, 13, 127};
    for (;;) {
      const char c = static_cast<char>(Pick(0, 255));
      if (std::memchr(kSpecial, c, sizeof kSpecial) == nullptr) return c;
    }
  }
  std::string Digits() {
    std::string d;
    for (int n = Pick(0, 3); n > 0; --n) d.push_back(static_cast<char>('0' + Pick(0, 9)));
    return d;
  }

  void AddPiece(std::string& out) {
    static constexpr char kControls[] = {0, 7, 8, 9, 10, 12, 13, 127};
    static constexpr char kFinals[] = "HFABCDJmKsuf?h";
    switch (Pick(0, 9)) {
      case 0: case 1:  // a short run of glyphs
        for (int n = Pick(1, 30); n > 0; --n) out.push_back(Glyph());
        break;
      case 2:  // a long run: wraps, and scrolls at the bottom
        for (int n = Pick(60, 900); n > 0; --n) out.push_back(Glyph());
        break;
      case 3: case 4: {  // a control sequence with parameters
        out += "\x1B[";
        for (int n = Pick(0, 4); n > 0; --n) out += Digits() + (Pick(0, 3) ? ";" : "");
        out.push_back(kFinals[Pick(0, sizeof kFinals - 2)]);
        break;
      }
      case 5:  // a bare sequence letter, or ESC before anything
        out += Pick(0, 1) ? "\x1B[" : "\x1B";
        out.push_back(Pick(0, 1) ? kFinals[Pick(0, sizeof kFinals - 2)] : static_cast<char>(Pick(0, 255)));
        break;
      case 6:  // a move, so the runs start all over the window
        out += "\x1B[" + std::to_string(Pick(1, 25)) + ";" + std::to_string(Pick(1, 80)) + "H";
        break;
      case 7:  // control bytes
        for (int n = Pick(1, 4); n > 0; --n) out.push_back(kControls[Pick(0, sizeof kControls - 1)]);
        break;
      case 8:  // noise
        for (int n = Pick(1, 20); n > 0; --n) out.push_back(static_cast<char>(Pick(0, 255)));
        break;
      default:  // a sequence broken off: the rest arrives in plain text or in the next text
        out += "\x1B[" + Digits();
        break;
    }
  }

  std::mt19937& random_;
};

// A starting state: a window of any size, the cursor inside it or, as after a restore by
// other code, anywhere the BIOS can hold it; any attribute; some screens in mode 7.
void RandomStart(std::mt19937& random) {
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  for (uint32_t a = kVideoStart; a < kVideoStart + 0x1000; ++a) pc::MemoryBase()[a] = static_cast<uint8_t>(pick(0, 255));
  for (uint32_t a = pc::Linear(pc::kColourTextSegment, 0); a < pc::Linear(pc::kColourTextSegment, 0) + 0x1000; ++a) {
    pc::MemoryBase()[a] = static_cast<uint8_t>(pick(0, 255));
  }
  pc::PokeB(pc::kBiosDataSegment, pc::kBdaVideoMode, pick(0, 9) == 0 ? 7 : 3);
  switch (pick(0, 3)) {
    case 0: ConsoleWindow(1, 1, 80, 25); break;
    case 1: ConsoleWindow(1, 1, 80, 23); break;
    case 2: {  // full width, fewer rows
      const int top = pick(1, 25);
      ConsoleWindow(1, top, 80, pick(top, 25));
      break;
    }
    default: {
      const int left = pick(1, 80), top = pick(1, 25);
      ConsoleWindow(left, top, pick(left, 80), pick(top, 25));
      break;
    }
  }
  const ConsoleWindowRect w = ConsoleCurrentWindow();
  switch (pick(0, 7)) {
    case 0: pc::SetCursorPosition(pick(0, 79), pick(0, 24)); break;    // anywhere on the screen
    case 1: pc::SetCursorPosition(pick(0, 255), pick(0, 255)); break;  // off the screen
    default: pc::SetCursorPosition(pick(w.left, w.right) - 1, pick(w.top, w.bottom) - 1); break;
  }
  ConsoleAttribute = static_cast<uint8_t>(pick(0, 255));
  SavedRow = static_cast<int16_t>(pick(0, 30));
  SavedColumn = static_cast<int16_t>(pick(0, 90));
  EscapeBuffer.clear();
  if (pick(0, 4) == 0) EscapeBuffer = pick(0, 1) ? "\x1B" : "\x1B[1";  // a sequence already begun
}

TEST(LocalWriteRuns, SameAsTheInterpreterByteByByte) {
  SimMachine m;
  std::mt19937 random(20261222);
  Bytes bytes(random);
  for (int round = 0; round < 3000; ++round) {
    RandomStart(random);
    const std::string text = bytes.Make();
    const Snapshot start = Take(m);

    for (char c : text) AnsiWriteChar(static_cast<uint8_t>(c));
    const Snapshot expected = Take(m);

    Restore(m, start);
    // In texts of any length, so runs and sequences also break between texts.
    for (size_t at = 0; at < text.size();) {
      const size_t n = std::uniform_int_distribution<size_t>(1, text.size() - at)(random);
      LocalWrite(std::string_view(text).substr(at, n));
      at += n;
    }
    const Snapshot got = Take(m);

    ASSERT_TRUE(got == expected) << "round " << round << ", " << text.size() << " bytes; cursor "
                                 << std::hex << got.cursor << " against " << expected.cursor;
  }
  pc::PokeB(pc::kBiosDataSegment, pc::kBdaVideoMode, 3);
}

// The cases the runs are most likely to get wrong, pinned one by one on a small window.
TEST(LocalWriteRuns, WrapAndScrollInANarrowWindow) {
  SimMachine m;
  ConsoleWindow(11, 5, 20, 7);  // 10 columns, 3 rows
  ConsoleAttribute = 0x1E;
  LocalWrite(std::string(10, 'a') + std::string(10, 'b') + std::string(10, 'c') + "dd");
  EXPECT_EQ(m.Row(5).substr(10, 10), std::string(10, 'b'));
  EXPECT_EQ(m.Row(6).substr(10, 10), std::string(10, 'c'));
  EXPECT_EQ(m.Row(7).substr(10, 10), "dd        ");
  EXPECT_EQ(m.Attr(20, 6), 0x1E);
  EXPECT_EQ(m.Attr(13, 7), 0x1E);  // the row scrolled in is cleared in the attribute
  EXPECT_EQ(m.Char(10, 5), ' ');   // nothing left of the window changed
  EXPECT_EQ(m.Char(21, 5), ' ');
  EXPECT_EQ(ConsoleCursorColumn(), 3);
  EXPECT_EQ(ConsoleCursorRow(), 3);
  // A run that ends exactly on the right edge leaves the cursor on the next row's start.
  LocalWrite(std::string(8, 'e'));
  EXPECT_EQ(ConsoleCursorColumn(), 1);
  EXPECT_EQ(m.Row(6).substr(10, 10), "ddeeeeeeee");
}

}  // namespace
