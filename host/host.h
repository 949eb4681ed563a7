// What the PC model is wired to: the real Linux machine, or the simulated one of the tests.
// The model asks the host for time, keys, waits, a beep, the shell and the multitasker
// probes; the host reads screen memory itself when it presents the local screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Microseconds in a day; the host clock counts from local midnight of the day it started.
inline constexpr int64_t kMicrosPerDay = 86'400'000'000LL;

// The answers the multitasking-host probes get (INT 21h 2B01h / 30h, INT 2Fh 1600h).
struct MultitaskerAnswers {
  bool desqview = false;        // set-date with the DV signature answers AL != FFh
  uint8_t windowsCheckAl = 0;   // AL after INT 2Fh AX=1600h (0: no Windows)
  uint8_t dosMajor = 6;         // INT 21h AH=30h: AL
  uint8_t dosMinor = 22;        //                 AH
};

// What the host draws: the text screen and its cursor, read from the model's memory.
struct ScreenImage {
  const uint8_t* cells = nullptr;  // 80 x 25 x (char, attribute)
  int cursorColumn = 0;            // 0-based
  int cursorRow = 0;
  bool cursorVisible = true;
  bool blinkEnabled = true;        // attribute bit 7 blinks (not bright background)
};

class Host {
 public:
  virtual ~Host() = default;

  // Time since local midnight of the start day, in microseconds; runs past one day.
  virtual int64_t NowMicros() = 0;
  // How many entries into the machine may go by on what the model last saw of the clock
  // and the lines before it looks again; it always looks on the first entry after a wait.
  virtual int LookInterval() { return 1; }
  // Whether a UART may hand a THR write the line has room for straight to its transmit
  // FIFO, skipping the register work; false makes every write take the chip's full path.
  virtual bool QuickTransmit() { return true; }
  // Whether the clock moves only when it is read, as the simulated one does: then the reads
  // a polling loop repeats between two looks all answer alike, and the machine may take
  // them as one (see pc::PollIn). A real clock moves between reads: every read is made.
  virtual bool SkipsIdlePolls() { return false; }

  // Local keyboard as BIOS key bytes: an ordinary key is its byte; an extended key
  // arrives as 0 followed by its scan code.
  virtual bool KeyAvailable() = 0;
  virtual uint8_t TakeKeyByte() = 0;

  // Block until a local key or line activity arrives or the clock reaches `deadline`.
  virtual void WaitUntil(int64_t deadlineMicros) = 0;
  // A pause that nothing shortens.
  virtual void Delay(int64_t micros) = 0;

  // Show the local screen (called before waits and at the end).
  virtual void Present(const ScreenImage& screen) = 0;
  virtual void Beep() = 0;

  // A sysop is at a terminal; false for a door started by a daemon.
  virtual bool HasTerminal() = 0;
  // A one-line diagnostic, in code page 437, also for standard error when headless.
  virtual void Diagnostic(std::string_view cp437Line) = 0;

  virtual MultitaskerAnswers Multitasker() = 0;
  // The video mode found at start (3 colour text, 7 monochrome) and whether a CGA is fitted.
  virtual int VideoMode() { return 3; }
  virtual bool IsCga() { return false; }

  // Run the command shell with the terminal handed over; false when it could not start.
  virtual bool RunShell(const std::string& program) = 0;
  // A line for the sysop who pressed a key (a watcher, when the door has no terminal),
  // never for the caller.
  virtual void TellSysop(std::string_view cp437Line) { Diagnostic(cp437Line); }

  // A file descriptor whose readiness should end WaitUntil (a line backend's socket).
  virtual void WatchFd(int fd, bool watch) { (void)fd; (void)watch; }
  // Wake a WaitUntil early (line data that became ready without an fd).
  virtual void Wake() {}
};

}  // namespace host
