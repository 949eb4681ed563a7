/*
 * Keeps time as a plain number, now_, and fires scripted events from a map sorted by time. Clock
 * reads, key checks, waits and delays run what has fallen due; waits and delays move the clock
 * forward instead of sleeping. An event can queue keys, which TakeKeyByte then hands out in order.
 */
#include "host/sim/sim_host.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace host {
namespace {
constexpr int64_t kMaxSpinStep = 20'000;  // below one timer tick, so no tick goes unseen
}

SimHost::SimHost() : now_(ClockAt(12, 0, 0)) {}

int64_t SimHost::NowMicros() {
  ++clockReads;
  RunDueEvents();
  const int64_t t = now_;
  // The reading is taken before the step, and steps double from 1, 2, 4 up to 20,000 until an
  // event, a taken key or a wait sets them back to 1.
  now_ += spinStep_;
  spinStep_ = std::min(spinStep_ * 2, kMaxSpinStep);
  return t;
}

void SimHost::Advance(int64_t micros) {
  const int64_t end = now_ + micros;
  while (NextEventTime() <= end) {
    // An overdue event must not turn the clock back.
    now_ = std::max(now_, NextEventTime());
    RunDueEvents();
  }
  now_ = std::max(now_, end);
}

bool SimHost::RunDueEvents() {
  bool ran = false;
  while (!events_.empty() && events_.begin()->first <= now_) {
    auto action = std::move(events_.begin()->second);
    // Removed before it runs, so an action may add events; one already due runs in this same loop.
    events_.erase(events_.begin());
    action();
    ran = true;
  }
  if (ran) spinStep_ = 1;
  return ran;
}

int64_t SimHost::NextEventTime() const {
  return events_.empty() ? std::numeric_limits<int64_t>::max() : events_.begin()->first;
}

void SimHost::TypeKeys(std::string_view bytes) {
  for (char c : bytes) keys_.push_back(static_cast<uint8_t>(c));
}

void SimHost::PressExtended(uint8_t scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

void SimHost::TypeKeysAt(int64_t atMicros, std::string_view bytes) {
  std::string copy(bytes);
  At(atMicros, [this, copy] { TypeKeys(copy); });
}

void SimHost::At(int64_t atMicros, std::function<void()> action) { events_.emplace(atMicros, std::move(action)); }

bool SimHost::KeyAvailable() {
  RunDueEvents();
  return !keys_.empty();
}

uint8_t SimHost::TakeKeyByte() {
  if (keys_.empty()) return 0;
  const uint8_t b = keys_.front();
  keys_.pop_front();
  spinStep_ = 1;
  return b;
}

void SimHost::WaitUntil(int64_t deadlineMicros) {
  ++waits;
  if (onWait) onWait();
  spinStep_ = 1;
  if (RunDueEvents() || !keys_.empty()) return;
  const int64_t next = NextEventTime();
  if (next == std::numeric_limits<int64_t>::max() && deadlineMicros == std::numeric_limits<int64_t>::max())
    throw std::runtime_error("the door waits for a key that no script will ever type");
  // Whichever comes first ends the wait: an event 5 ms ahead ends a 50 ms wait after 5 ms, even if
  // it brought no key.
  if (next <= deadlineMicros) {
    now_ = std::max(now_, next);
    RunDueEvents();
    return;
  }
  now_ = std::max(now_, deadlineMicros);
}

void SimHost::Delay(int64_t micros) {
  ++waits;
  if (onWait) onWait();
  delayedMicros += micros;
  Advance(micros);
  spinStep_ = 1;
}

void SimHost::Present(const ScreenImage&) { ++presents; }

bool SimHost::RunShell(const std::string& program) {
  shellRuns.push_back(program);
  if (!shellStarts) return false;
  if (duringShell) duringShell();
  return true;
}

}  // namespace host
