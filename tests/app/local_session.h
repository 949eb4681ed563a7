// Test helpers for the board: a local logon on the simulated PC, and a key typed each
// time the door has waited for one.
#pragma once

#include <string>
#include <vector>

#include "door/platform/console.h"
#include "sim_machine.h"

namespace skribtest {

// The files a local logon needs; the name is typed at the logon prompt.
inline void PrepareLocalLogon(SimMachine& m, const ScratchDir& dir, const std::string& name = "Ann Example") {
  dir.Write("door.cfg", "GAP\r\n\r\n\r\n\r\n\r\n");
  m.SetParams({"door.cfg", "/L"});
  m.sim.TypeKeys(name + "\r");
}

// Types the next key only once the door has sat waiting for ten seconds, and notes the
// text of the cursor's row at that moment (a prompt, if one is shown).
class KeyFeeder {
 public:
  KeyFeeder(SimMachine& m, std::string keys) : m_(m), keys_(std::move(keys)) { Arm(); }
  const std::vector<std::string>& rowsSeen() const { return rows_; }
  size_t keysLeft() const { return keys_.size() - next_; }

 private:
  void Arm() {
    m_.sim.At(m_.sim.Now() + host::Seconds(10), [this] {
      rows_.push_back(m_.RowText(ConsoleCurrentWindow().top + ConsoleCursorRow() - 1));
      if (next_ < keys_.size()) {
        m_.sim.TypeKeys(keys_.substr(next_++, 1));
        Arm();
      }
    });
  }
  SimMachine& m_;
  std::string keys_;
  size_t next_ = 0;
  std::vector<std::string> rows_;
};

}  // namespace skribtest
