// The board's data file as it lies on disk (written by hand, by an older door, torn by a
// crash): listed by the board, a caller saves an entry, then the sysop's cut-back. Every
// entry that was readable before is still there and unchanged afterwards, apart from
// the one the cut-back to seven drops, and the new entry comes last.
#include <string>
#include <vector>

#include "app/board_files.h"
#include "app/skrib.h"
#include "door/state/startup.h"
#include "fuzz_support.h"

namespace {

bool Same(const SkribEntry& a, const SkribEntry& b) { return a.Text == b.Text.str() && a.Name == b.Name.str(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using skribfuzz::Check;
  skribtest::SimMachine& m = skribfuzz::FreshMachine();
  skribfuzz::ConfineToWorkDir();
  skribfuzz::RemoveFile("skribset.cfg");
  skribfuzz::WriteFile("Skrib.dat", {reinterpret_cast<const char*>(data), size});

  std::vector<SkribEntry> before;
  Check(ReadBoard(before) == 0, "board unreadable");
  for (const SkribEntry& e : before) Check(e.Text.size() <= 80 && e.Name.size() <= 80, "entry line past 80");

  skribfuzz::PrepareLocalLogon(m);
  m.sim.TypeKeys("YYnew entry\rY");
  const int code = m.Run([] {
    DoorStartUp();
    SkribMain();
  });
  Check(code == 0, "the board ended with a non-zero exit code");
  Check(skribfuzz::StatusRowsWiped(), "status rows not wiped at the end");
  Check(!skribfuzz::FileThere("skrib.new"), "the new board was left beside the old one");

  std::vector<SkribEntry> after;
  Check(ReadBoard(after) == 0, "board unreadable after the save");
  const size_t kept = before.size() == 7 ? 6 : before.size();
  Check(after.size() == kept + 1, "the save lost or added entries");
  for (size_t i = 0; i < kept; ++i) Check(Same(after[i], before[before.size() - kept + i]), "an old entry changed");
  Check(after.back().Text == "new entry" && after.back().Name == "Fuzz Caller", "the new entry is not last");

  Check(TrimBoard() == 0, "cut-back failed");
  std::vector<SkribEntry> trimmed;
  Check(ReadBoard(trimmed) == 0, "board unreadable after the cut-back");
  const size_t left = after.size() > 7 ? 7 : after.size();
  Check(trimmed.size() == left, "the cut-back left the wrong number of entries");
  for (size_t i = 0; i < left; ++i) Check(Same(trimmed[i], after[after.size() - left + i]), "the cut-back changed an entry");
  return 0;
}
