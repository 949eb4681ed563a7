// The Windows console host on a console of the test's own: cells read back with the
// console API, keys written into the console's input with WriteConsoleInput.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "host/cp437.h"
#include "host/win/console_host.h"

namespace {

// No case here passes a scan code, so it stays 0 and the expected bytes must come from the virtual
// key, the character and the modifier state alone.
KEY_EVENT_RECORD Key(WORD vk, wchar_t c, DWORD state = 0, WORD scan = 0) {
  KEY_EVENT_RECORD k{};
  k.bKeyDown = TRUE;
  k.wRepeatCount = 1;
  k.wVirtualKeyCode = vk;
  k.wVirtualScanCode = scan;
  k.uChar.UnicodeChar = c;
  k.dwControlKeyState = state;
  return k;
}

// The queue starts empty on each call, so the result holds the bytes of this one event; an empty
// result means the event types nothing.
std::vector<uint8_t> Bios(const KEY_EVENT_RECORD& k) {
  std::deque<uint8_t> out;
  host::ConsoleKeyToBios(k, out);
  return {out.begin(), out.end()};
}

// A character gives one byte; a function, cursor or Alt key gives 0 and then a second byte that
// names the key. Alt+D gives 0, 0x20 even though its event carries 'd', while right Alt together
// with left Ctrl is AltGr and gives the character it makes.
TEST(ConsoleKeys, EventsBecomeBiosKeyBytes) {
  struct Case {
    const char* what;
    KEY_EVENT_RECORD key;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a letter", Key('A', L'a'), {'a'}},
      {"Enter", Key(VK_RETURN, L'\r'), {13}},
      {"Backspace", Key(VK_BACK, L'\b'), {8}},
      {"Esc", Key(VK_ESCAPE, 27), {27}},
      {"F1", Key(VK_F1, 0), {0, 0x3B}},
      {"F10", Key(VK_F10, 0), {0, 0x44}},
      {"Shift+F1", Key(VK_F1, 0, SHIFT_PRESSED), {0, 0x54}},
      {"Alt+F10", Key(VK_F10, 0, LEFT_ALT_PRESSED), {0, 0x71}},
      {"Home", Key(VK_HOME, 0, ENHANCED_KEY), {0, 0x47}},
      {"End", Key(VK_END, 0, ENHANCED_KEY), {0, 0x4F}},
      {"Up", Key(VK_UP, 0), {0, 0x48}},
      {"Down", Key(VK_DOWN, 0), {0, 0x50}},
      {"Left", Key(VK_LEFT, 0), {0, 0x4B}},
      {"Right", Key(VK_RIGHT, 0), {0, 0x4D}},
      {"Alt+D", Key('D', L'd', LEFT_ALT_PRESSED), {0, 0x20}},
      {"Alt+X", Key('X', 0, RIGHT_ALT_PRESSED), {0, 0x2D}},
      {"AltGr+Q makes @", Key('Q', L'@', RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED), {'@'}},
      {"e acute as code page 437", Key(0, L'\u00E9'), {0x82}},
      {"a character 437 lacks", Key(0, L'\u20AC'), {}},
      {"Shift alone", Key(VK_SHIFT, 0, SHIFT_PRESSED), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Bios(c.key), c.bytes) << c.what;
  // The same event as the table's first case, which gives 'a'; only bKeyDown differs.
  KEY_EVENT_RECORD up = Key('A', L'a');
  up.bKeyDown = FALSE;
  EXPECT_TRUE(Bios(up).empty()) << "a key's release";
  KEY_EVENT_RECORD repeated = Key('B', L'b');
  // Windows may fold a held key into one record with a count, so a count of 3 has to give three
  // bytes.
  repeated.wRepeatCount = 3;
  EXPECT_EQ(Bios(repeated), (std::vector<uint8_t>{'b', 'b', 'b'}));
}

TEST(ConsoleCells, GlyphsAsUnicodeAndTheAttributeByteAsItIs) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const CHAR_INFO cell = host::ConsoleCell(static_cast<uint8_t>(byte), 0x9E);
    EXPECT_EQ(static_cast<char32_t>(cell.Char.UnicodeChar), host::Cp437ToUnicode(static_cast<uint8_t>(byte))) << byte;
    EXPECT_EQ(cell.Attributes, 0x9E) << "bit 7: bright background, as a blinking cell is shown";
  }
}

// A console of the test's own: the one wine or Windows gave the process, else a new one.
class ConsoleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = OpenInput();
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle, which makes it the test of whether the
    // opened input is usable.
    if (input_ == INVALID_HANDLE_VALUE || !GetConsoleMode(input_, &mode)) {
      if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
      // Started without a console of its own (under ctest, wine gives none): make one.
      FreeConsole();
      // A process can have one console at a time, so AllocConsole works only after the old one is
      // let go.
      if (!AllocConsole()) GTEST_SKIP() << "no console for this process";
      input_ = OpenInput();
      // wine without a display makes a console whose input takes no modes.
      if (input_ == INVALID_HANDLE_VALUE || !GetConsoleMode(input_, &mode))
        GTEST_SKIP() << "this process's console takes no input modes";
    }
    // The tests draw on a screen buffer of their own; CellAt needs its read access to get the
    // cells back.
    output_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (input_ == INVALID_HANDLE_VALUE || output_ == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no console buffers";
    SetConsoleScreenBufferSize(output_, COORD{80, 25});
    // The window may not reach outside its buffer, so the buffer is sized first. The bounds are
    // inclusive: 79 and 24 are the last column and row.
    SMALL_RECT window{0, 0, 79, 24};
    SetConsoleWindowInfo(output_, TRUE, &window);
    // Events left over in the console's input would otherwise show up as keys in a test that
    // expects none at its start.
    FlushConsoleInputBuffer(input_);
  }
  // CONIN$ names the console's input even when standard input is redirected. Write access is
  // needed to put key records into it.
  static HANDLE OpenInput() {
    return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }
  void TearDown() override {
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
  }
  // Both corners of the inclusive region are the same cell, so exactly one is read. The cell
  // starts zeroed, so a failed read shows up as character 0.
  CHAR_INFO CellAt(int column, int row) {
    CHAR_INFO cell{};
    SMALL_RECT region{static_cast<SHORT>(column), static_cast<SHORT>(row), static_cast<SHORT>(column),
                      static_cast<SHORT>(row)};
    ReadConsoleOutputW(output_, &cell, COORD{1, 1}, COORD{0, 0}, &region);
    return cell;
  }
  HANDLE input_ = INVALID_HANDLE_VALUE;
  // Stays invalid when SetUp skips before creating the buffer, and TearDown then leaves it alone.
  HANDLE output_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleFixture, TheScreenIsWrittenAsCellsAndOnlyChangedOnesAgain) {
  std::string error;
  auto host = host::ConsoleHost::Open(input_, output_, error);
  ASSERT_TRUE(host) << error;
  // Each cell is a character byte followed by its attribute byte, row by row: 4000 bytes, with the
  // last cell (column 79, row 24) at offset 3998.
  std::vector<uint8_t> cells(80 * 25 * 2);
  for (size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  cells[0] = 0xDB;  // a full block
  cells[1] = 0x1E;  // yellow on blue
  cells[(24 * 80 + 79) * 2] = 0xB0;
  cells[(24 * 80 + 79) * 2 + 1] = 0xCF;  // blinking: bright background on the console
  host::ScreenImage image;
  // The image refers to the vector's own bytes, so the later edit of a cell needs no new image.
  image.cells = cells.data();
  image.cursorColumn = 5;
  image.cursorRow = 3;
  host->Present(image);
  EXPECT_EQ(host->CellsWritten(), 80u * 25u);
  EXPECT_EQ(CellAt(0, 0).Char.UnicodeChar, 0x2588);
  // Only the low byte holds the colours; the mask drops the console's other attribute flags.
  EXPECT_EQ(CellAt(0, 0).Attributes & 0xFF, 0x1E);
  EXPECT_EQ(CellAt(79, 24).Char.UnicodeChar, 0x2591);
  EXPECT_EQ(CellAt(79, 24).Attributes & 0xFF, 0xCF);
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(output_, &info));
  EXPECT_EQ(info.dwCursorPosition.X, 5);
  EXPECT_EQ(info.dwCursorPosition.Y, 3);

  // Offset 1680 is the character of column 40, row 10; its attribute at 1681 stays 0x07.
  cells[2 * (10 * 80 + 40)] = 'X';
  host->Present(image);
  // The count covers the latest Present alone: 1 here, not 2001, and 0 when nothing has changed
  // since.
  EXPECT_EQ(host->CellsWritten(), 1u);
  EXPECT_EQ(CellAt(40, 10).Char.UnicodeChar, L'X');
  host->Present(image);
  EXPECT_EQ(host->CellsWritten(), 0u);
  host->Close();
}

TEST_F(ConsoleFixture, KeysWrittenIntoTheInputEndTheWaitAsBiosBytes) {
  std::string error;
  auto host = host::ConsoleHost::Open(input_, output_, error);
  ASSERT_TRUE(host) << error;
  EXPECT_FALSE(host->KeyAvailable());
  INPUT_RECORD records[2]{};
  records[0].EventType = KEY_EVENT;
  records[0].Event.KeyEvent = Key(VK_F1, 0);
  records[1].EventType = KEY_EVENT;
  records[1].Event.KeyEvent = Key('Q', L'q');
  DWORD written = 0;
  // Both records are in the input before the wait starts, so it has something to end on.
  ASSERT_TRUE(WriteConsoleInputW(input_, records, 2, &written));
  // A wait of a minute ends at once: the console's input handle is in the wait.
  host->WaitUntil(host->NowMicros() + 60'000'000);
  // An ASSERT, so that no byte is taken when there is none. F1 gives two bytes and 'q' one, and
  // they come out in the order the records went in.
  ASSERT_TRUE(host->KeyAvailable());
  EXPECT_EQ(host->TakeKeyByte(), 0);
  EXPECT_EQ(host->TakeKeyByte(), 0x3B);
  EXPECT_EQ(host->TakeKeyByte(), 'q');
  EXPECT_FALSE(host->KeyAvailable());
  host->Close();
}

TEST(WindowsClock, RunsForwardFromTheTimeOfDay) {
  host::WallClock clock;
  const int64_t a = clock.Now();
  EXPECT_GE(a, 0);
  // The reading counts from midnight; the extra second leaves room for one taken just as the day
  // turns.
  EXPECT_LT(a, host::kMicrosPerDay + 1'000'000);
  host::SleepMicros(2000);
  // A clock that fell back to 0 at midnight would make this difference negative.
  EXPECT_GE(clock.Now() - a, 2000);
}

}  // namespace
