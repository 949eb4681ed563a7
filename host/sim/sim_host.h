// The simulated host of the tests: a virtual clock that the machine's waits advance,
// scripted local keys, timed events, captured beeps and diagnostics. A 3-minute wait
// takes milliseconds and runs the same way every time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace host {

inline constexpr int64_t Seconds(double s) { return static_cast<int64_t>(s * 1'000'000.0); }
inline constexpr int64_t Millis(int64_t ms) { return ms * 1'000; }
inline constexpr int64_t ClockAt(int h, int m, int s, int hundredths = 0) {
  return ((h * 3600LL + m * 60LL + s) * 100LL + hundredths) * 10'000LL;
}

class SimHost : public Host {
 public:
  SimHost();

  // --- Clock -----------------------------------------------------------------------
  // The clock starts at 12:00:00.00 of day 0. A polling loop that reads the clock without
  // doing anything else makes it creep forward (by up to 20 ms a read), so a spin on the
  // tick count or the time of day ends, as on the real machine.
  void SetClock(int64_t micros) { now_ = micros; }
  void Advance(int64_t micros);  // runs the events that fall due on the way
  int64_t Now() const { return now_; }

  // --- Local keyboard ----------------------------------------------------------------
  void TypeKeys(std::string_view bytes);            // waiting at once
  void PressExtended(uint8_t scanCode);             // 0, then the scan code
  void TypeKeysAt(int64_t atMicros, std::string_view bytes);
  size_t KeysPending() const { return keys_.size(); }

  // --- Scripted events -----------------------------------------------------------------
  void At(int64_t atMicros, std::function<void()> action);
  // Called at the start of every wait (a release, WaitUntil or Delay).
  std::function<void()> onWait;
  // Anything that counts as work (a line byte moved); it stops the clock creeping.
  void NoteActivity() { spinStep_ = 1; }

  // --- What the door did -------------------------------------------------------------
  int beeps = 0;
  int presents = 0;
  std::vector<std::string> diagnostics;
  std::vector<std::string> shellRuns;
  int64_t delayedMicros = 0;  // total of Delay()
  int waits = 0;
  int clockReads = 0;  // calls of NowMicros

  // --- Settings ------------------------------------------------------------------------
  int lookInterval = 1;  // every entry into the machine looks at the clock and the lines
  bool quickTransmit = true;  // THR writes with room on the line skip the register work
  bool skipIdlePolls = true;  // a polling loop's reads between two looks are taken as one
  bool hasTerminal = true;
  MultitaskerAnswers multitasker;
  int videoMode = 3;
  bool cga = false;
  bool shellStarts = true;
  std::function<void()> duringShell;

  // Host
  int64_t NowMicros() override;
  int LookInterval() override { return lookInterval; }
  bool QuickTransmit() override { return quickTransmit; }
  bool SkipsIdlePolls() override { return skipIdlePolls; }
  bool KeyAvailable() override;
  uint8_t TakeKeyByte() override;
  void WaitUntil(int64_t deadlineMicros) override;
  void Delay(int64_t micros) override;
  void Present(const ScreenImage& screen) override;
  void Beep() override { ++beeps; }
  bool HasTerminal() override { return hasTerminal; }
  void Diagnostic(std::string_view cp437Line) override { diagnostics.emplace_back(cp437Line); }
  MultitaskerAnswers Multitasker() override { return multitasker; }
  int VideoMode() override { return videoMode; }
  bool IsCga() override { return cga; }
  bool RunShell(const std::string& program) override;

 private:
  bool RunDueEvents();
  int64_t NextEventTime() const;

  int64_t now_;
  int64_t spinStep_ = 1;
  std::deque<uint8_t> keys_;
  std::multimap<int64_t, std::function<void()>> events_;
};

}  // namespace host
