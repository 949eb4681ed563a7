// A drop-file reader run for tests: a scratch "C:\BBS" holding the drop file, a DoorConfig
// naming the BBS type, and ReadDoorConfig run on the simulated PC.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim_machine.h"

namespace droptest {

// A fixture's bytes (tests/dropfiles/fixtures/NAME).
std::string Fixture(const std::string& name);
// The lines of a CR LF text, and back.
std::vector<std::string> SplitLines(const std::string& crlfText);
std::string JoinCrLf(const std::vector<std::string>& lines);
// A copy with some lines (counted from 1) replaced.
std::string WithLines(const std::string& crlfText, const std::vector<std::pair<int, std::string>>& changes);
// Only the first `count` lines.
std::string FirstLines(const std::string& crlfText, int count);

class DropRun {
 public:
  // door.cfg: the type, C:\BBS, two free lines, no locked rate.
  explicit DropRun(const std::string& bbsType);
  void Drop(const std::string& name, const std::string& bytes) const;  // into C:\BBS
  // ReadDoorConfig to its end; the exit code.
  int Read();
  bool Failed() const { return m.sim.beeps != 0; }
  std::string Message() const { return m.RowText(1); }

  skribtest::SimMachine m;
  skribtest::ScratchDir dir;
};

// One edge case of a text reader: lines of the type's fixture changed, then either the
// fields checked or the read error expected.
struct LineCase {
  const char* what;
  std::vector<std::pair<int, std::string>> lines;
  std::function<void()> expect;
  bool fails = false;
};
// Each case on a fresh machine: `fileName` in C:\BBS is the fixture of that name changed
// by the case; a failing case must show `readError` with its two bells and exit 0.
void RunLineCases(const std::string& bbsType, const std::string& fileName, const std::vector<LineCase>& cases,
                  const std::string& readError);

// A whole PCBOARD.SYS or USERS record: blanks, with fields put at their offsets.
struct Record {
  explicit Record(size_t size) : bytes(size, ' ') {}
  Record& Put(size_t offset, const std::string& text);
  Record& Put16(size_t offset, int value);  // little-endian
  Record& PutByte(size_t offset, int value);
  std::string bytes;
};

}  // namespace droptest
