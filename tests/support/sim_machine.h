// A modelled PC on the simulated host, for tests: power on, run door code to its end,
// look at the screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/sim/sim_host.h"

namespace skribtest {

class SimMachine {
 public:
  SimMachine();
  ~SimMachine();

  host::SimHost sim;

  // Back to the state of a new SimMachine without making one: a fresh simulated host (its
  // clock, keys and events), the PC reset to its power-on state, the door library's state
  // and the DOS command line and environment as at start. A fuzz target resets one
  // machine per input. `setUp`, when given, sets the new host's answers (look interval,
  // multitasker ...) before the power-on reads them.
  void Reset(const std::function<void(host::SimHost&)>& setUp = nullptr);

  // The door's parameters 1, 2 ... (the program name is put in front).
  void SetParams(const std::vector<std::string>& params);
  // Run door code until it returns (then the program ends with exit code 0) or ends the
  // program itself; the exit code.
  int Run(const std::function<void()>& body);

  // The screen, 1-based absolute positions.
  uint8_t Char(int column, int row) const;
  uint8_t Attr(int column, int row) const;
  std::string Row(int row) const;      // all 80 characters
  std::string RowText(int row) const;  // without trailing blanks
};

// A fresh directory that the test runs in; the old working directory comes back after.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace skribtest
