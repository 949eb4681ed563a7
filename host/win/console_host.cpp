#include "host/win/console_host.h"

#include <algorithm>
#include <limits>

#include "host/cp437.h"
#include "host/real/headless_host.h"

namespace host {
namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

bool Pressed(DWORD state, DWORD mask) { return (state & mask) != 0; }

// The BIOS scan code of an extended key the console names by its virtual key; 0 for none.
// The function keys' codes depend on the shift state as on the PC keyboard.
uint8_t ExtendedScanCode(WORD vk, DWORD state) {
  const bool alt = Pressed(state, LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
  const bool ctrl = Pressed(state, LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  const bool shift = Pressed(state, SHIFT_PRESSED);
  if (vk >= VK_F1 && vk <= VK_F10) {
    const uint8_t n = static_cast<uint8_t>(vk - VK_F1);
    if (alt) return static_cast<uint8_t>(0x68 + n);
    if (ctrl) return static_cast<uint8_t>(0x5E + n);
    if (shift) return static_cast<uint8_t>(0x54 + n);
    return static_cast<uint8_t>(0x3B + n);
  }
  switch (vk) {
    case VK_HOME: return 0x47;
    case VK_UP: return 0x48;
    case VK_PRIOR: return 0x49;
    case VK_LEFT: return 0x4B;
    case VK_RIGHT: return 0x4D;
    case VK_END: return 0x4F;
    case VK_DOWN: return 0x50;
    case VK_NEXT: return 0x51;
    case VK_INSERT: return 0x52;
    case VK_DELETE: return 0x53;
    default: return 0;
  }
}

// The BIOS scan codes of the letter keys, A to Z (the PC's own key positions).
constexpr uint8_t kLetterScanCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

}  // namespace

void ConsoleKeyToBios(const KEY_EVENT_RECORD& key, std::deque<uint8_t>& out) {
  if (!key.bKeyDown) return;
  const DWORD state = key.dwControlKeyState;
  const WORD repeat = std::max<WORD>(key.wRepeatCount, 1);
  const bool alt = Pressed(state, LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
  // AltGr reaches the console as Ctrl+Alt with the character it makes: a character.
  const bool altGr = alt && Pressed(state, LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED) && key.uChar.UnicodeChar != 0;
  for (WORD i = 0; i < repeat; ++i) {
    if (const uint8_t scan = ExtendedScanCode(key.wVirtualKeyCode, state)) {
      out.push_back(0);
      out.push_back(scan);
      continue;
    }
    if (alt && !altGr && key.wVirtualKeyCode >= 'A' && key.wVirtualKeyCode <= 'Z') {
      out.push_back(0);
      out.push_back(kLetterScanCodes[key.wVirtualKeyCode - 'A']);
      continue;
    }
    const wchar_t c = key.uChar.UnicodeChar;
    if (c == 0) continue;  // a shift key alone, or one the PC has no byte for
    const int byte = c < 0x80 ? c : UnicodeToCp437(static_cast<char32_t>(c));
    if (byte >= 0) out.push_back(static_cast<uint8_t>(byte));
  }
}

CHAR_INFO ConsoleCell(uint8_t character, uint8_t attribute) {
  CHAR_INFO cell{};
  // Code page 437's glyphs are all in the Basic Multilingual Plane: one UTF-16 unit each.
  cell.Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(character));
  cell.Attributes = attribute;
  return cell;
}

std::unique_ptr<ConsoleHost> ConsoleHost::Open(std::string& error) {
  return Open(GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE), error);
}

std::unique_ptr<ConsoleHost> ConsoleHost::Open(HANDLE input, HANDLE output, std::string& error) {
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    error = "standard input is not a console";
    return nullptr;
  }
  if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(output, &info)) {
    error = "standard output is not a console";
    return nullptr;
  }
  std::unique_ptr<ConsoleHost> host(new ConsoleHost(input, output));
  GetConsoleMode(input, &host->savedInputMode_);
  GetConsoleMode(output, &host->savedOutputMode_);
  GetConsoleCursorInfo(output, &host->savedCursor_);
  host->TakeModes();
  host->open_ = true;
  return host;
}

ConsoleHost::~ConsoleHost() { Close(); }

void ConsoleHost::TakeModes() {
  // Keys one by one, unechoed; Ctrl+C is a key for the door, not a signal; window size
  // changes arrive as events so the screen is drawn again.
  SetConsoleMode(input_, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  SetConsoleMode(output_, savedOutputMode_ & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT));
}

void ConsoleHost::GiveModesBack() {
  SetConsoleMode(input_, savedInputMode_);
  SetConsoleMode(output_, savedOutputMode_);
  SetConsoleCursorInfo(output_, &savedCursor_);
}

void ConsoleHost::Close() {
  if (!open_) return;
  if (last_.cells) Present(last_);
  GiveModesBack();
  // The prompt that follows goes below the picture.
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(output_, &info)) {
    COORD below{0, static_cast<SHORT>(std::min<int>(info.srWindow.Top + std::min<int>(kRows, info.srWindow.Bottom - info.srWindow.Top + 1),
                                                    info.dwSize.Y - 1))};
    SetConsoleCursorPosition(output_, below);
  }
  open_ = false;
}

void ConsoleHost::ReadInput() {
  INPUT_RECORD records[64];
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input_, &waiting) || waiting == 0) return;
    DWORD got = 0;
    if (!ReadConsoleInputW(input_, records, static_cast<DWORD>(std::size(records)), &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType == KEY_EVENT) {
        // A full BIOS buffer drops keys; so does this one, well beyond what a door reads.
        if (keys_.size() < 256) ConsoleKeyToBios(records[i].Event.KeyEvent, keys_);
      } else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        shown_.clear();  // drawn again whole at the next Present
      }
    }
  }
}

bool ConsoleHost::KeyAvailable() {
  if (keys_.empty()) ReadInput();
  return !keys_.empty();
}

uint8_t ConsoleHost::TakeKeyByte() {
  if (keys_.empty()) ReadInput();
  if (keys_.empty()) return 0;
  const uint8_t b = keys_.front();
  keys_.pop_front();
  return b;
}

void ConsoleHost::WaitUntil(int64_t deadline) {
  if (last_.cells) Present(last_);
  for (;;) {
    if (KeyAvailable()) return;
    const int64_t now = NowMicros();
    if (deadline <= now) return;
    const int64_t timeout = deadline == std::numeric_limits<int64_t>::max() ? deadline : deadline - now;
    const FdWaiter::Result r = waiter_.Wait(timeout, static_cast<int>(reinterpret_cast<intptr_t>(input_)));
    if (r.woken) return;
    if (r.input) {
      ReadInput();
      if (!keys_.empty()) return;
      if (!shown_.empty() || !last_.cells) continue;
      Present(last_);  // the window's size changed
    }
  }
}

void ConsoleHost::Present(const ScreenImage& screen) {
  if (!screen.cells) return;
  if (&screen != &last_) {
    lastCells_.assign(screen.cells, screen.cells + kColumns * kRows * 2);
    last_ = screen;
    last_.cells = lastCells_.data();
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(output_, &info)) return;
  // A window smaller than 80x25 shows the top left part, as the terminal host does.
  const int columns = std::min(kColumns, info.srWindow.Right - info.srWindow.Left + 1);
  const int rows = std::min(kRows, info.srWindow.Bottom - info.srWindow.Top + 1);
  if (columns != shownColumns_ || rows != shownRows_) shown_.clear();
  const bool whole = shown_.empty();
  if (whole) shown_.assign(kColumns * kRows, CHAR_INFO{});
  cellsWritten_ = 0;
  for (int row = 0; row < rows; ++row) {
    int first = -1, end = -1;
    for (int column = 0; column < columns; ++column) {
      const int i = row * kColumns + column;
      const CHAR_INFO cell = ConsoleCell(last_.cells[i * 2], last_.cells[i * 2 + 1]);
      if (!whole && cell.Char.UnicodeChar == shown_[i].Char.UnicodeChar && cell.Attributes == shown_[i].Attributes)
        continue;
      shown_[i] = cell;
      if (first < 0) first = column;
      end = column + 1;
    }
    if (first < 0) continue;
    // One write per row of the changed span: the console copies a rectangle of cells.
    SMALL_RECT region{static_cast<SHORT>(info.srWindow.Left + first), static_cast<SHORT>(info.srWindow.Top + row),
                      static_cast<SHORT>(info.srWindow.Left + end - 1), static_cast<SHORT>(info.srWindow.Top + row)};
    WriteConsoleOutputW(output_, &shown_[row * kColumns], COORD{kColumns, kRows}, COORD{static_cast<SHORT>(first), 0},
                        &region);
    cellsWritten_ += static_cast<size_t>(end - first);
  }
  shownColumns_ = columns;
  shownRows_ = rows;
  const bool inView = last_.cursorColumn < columns && last_.cursorRow < rows;
  const int visible = last_.cursorVisible && inView ? 1 : 0;
  const COORD cursor{static_cast<SHORT>(info.srWindow.Left + std::min(last_.cursorColumn, columns - 1)),
                     static_cast<SHORT>(info.srWindow.Top + std::min(last_.cursorRow, rows - 1))};
  if (whole || cursor.X != shownCursor_.X || cursor.Y != shownCursor_.Y) {
    SetConsoleCursorPosition(output_, cursor);
    shownCursor_ = cursor;
  }
  if (whole || visible != shownCursorVisible_) {
    CONSOLE_CURSOR_INFO shape{savedCursor_.dwSize ? savedCursor_.dwSize : 25, visible != 0};
    SetConsoleCursorInfo(output_, &shape);
    shownCursorVisible_ = visible;
  }
}

void ConsoleHost::Diagnostic(std::string_view cp437Line) { WriteDiagnosticToStderr(cp437Line); }

MultitaskerAnswers ConsoleHost::Multitasker() { return PreemptiveHostAnswers(); }

bool ConsoleHost::RunShell(const std::string& program) {
  if (last_.cells) Present(last_);
  GiveModesBack();
  std::wstring command;
  const int n = MultiByteToWideChar(CP_UTF8, 0, program.data(), static_cast<int>(program.size()), nullptr, 0);
  command.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_UTF8, 0, program.data(), static_cast<int>(program.size()), command.data(), n);
  // The program's path in quotes as its whole command line, so that spaces in it do not
  // split it into a program and arguments.
  std::wstring line = L"\"" + command + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(command.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                      &startup, &process) != 0;
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  TakeModes();
  FlushConsoleInputBuffer(input_);  // what was typed to the shell is not the door's
  shown_.clear();
  if (last_.cells) Present(last_);
  return started;
}

}  // namespace host
