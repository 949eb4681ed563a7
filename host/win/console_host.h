// The sysop's Windows console: the local screen written as console cells, keys from
// console input events, blocking waits on the console and the lines, the shell.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/real/fd_waiter.h"
#include "host/real/wall_clock.h"

namespace host {

// A key event of the console as BIOS key bytes: an ordinary key is its code page 437
// byte, an extended one 0 and its scan code; nothing for a key the PC keyboard lacks.
// Appends to `out`.
void ConsoleKeyToBios(const KEY_EVENT_RECORD& key, std::deque<uint8_t>& out);

// The PC's 80x25 cells as console cells: the glyph as Unicode, the attribute byte as
// it is (the console's colour bits are the PC's; bit 7 is bright background there,
// which is also how a blinking cell is shown).
CHAR_INFO ConsoleCell(uint8_t character, uint8_t attribute);

class ConsoleHost : public Host {
 public:
  // Null, with the reason, when standard input or output is not a console.
  static std::unique_ptr<ConsoleHost> Open(std::string& error);
  // Also from the given handles (the tests' own console buffers).
  static std::unique_ptr<ConsoleHost> Open(HANDLE input, HANDLE output, std::string& error);
  ~ConsoleHost() override;
  // The console's modes and cursor given back; the last picture stays.
  void Close();

  int64_t NowMicros() override { return clock_.Now(); }
  int LookInterval() override { return kRealHostLookInterval; }
  bool KeyAvailable() override;
  uint8_t TakeKeyByte() override;
  void WaitUntil(int64_t deadlineMicros) override;
  void Delay(int64_t micros) override { SleepMicros(micros); }
  void Present(const ScreenImage& screen) override;
  void Beep() override { MessageBeep(MB_OK); }
  bool HasTerminal() override { return true; }
  void Diagnostic(std::string_view cp437Line) override;
  MultitaskerAnswers Multitasker() override;
  bool RunShell(const std::string& program) override;
  void WatchFd(int fd, bool watch) override { waiter_.Watch(fd, watch); }
  void Wake() override { waiter_.Wake(); }

  // Cells written to the console by the last Present (for the tests).
  size_t CellsWritten() const { return cellsWritten_; }

 private:
  ConsoleHost(HANDLE input, HANDLE output) : input_(input), output_(output) {}
  void TakeModes();
  void GiveModesBack();
  void ReadInput();  // every waiting console event, keys into the queue; never blocks

  HANDLE input_;
  HANDLE output_;
  DWORD savedInputMode_ = 0;
  DWORD savedOutputMode_ = 0;
  CONSOLE_CURSOR_INFO savedCursor_{};
  bool open_ = false;
  WallClock clock_;
  FdWaiter waiter_;
  std::deque<uint8_t> keys_;
  std::vector<CHAR_INFO> shown_;  // what the console holds, 80x25; empty: unknown
  int shownColumns_ = 0;          // the part of the 80x25 the window showed then
  int shownRows_ = 0;
  COORD shownCursor_{-1, -1};
  int shownCursorVisible_ = -1;
  ScreenImage last_{};
  std::vector<uint8_t> lastCells_;
  size_t cellsWritten_ = 0;
};

}  // namespace host
