// The board's settings file: read on its own, then by the whole board (view, add, save)
// with whatever colours, security floor and title names it gives. The door ends with the
// reader's answer as exit code (0, or 106 for a number that is none) and the save goes
// onto the board when the settings let the caller add.
#include <vector>

#include "app/board_files.h"
#include "app/skrib.h"
#include "door/state/door_state.h"
#include "door/state/startup.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using skribfuzz::Check;
  skribtest::SimMachine& m = skribfuzz::FreshMachine();
  skribfuzz::ConfineToWorkDir();
  skribfuzz::WriteReadOnlyFile("skribset.cfg", {reinterpret_cast<const char*>(data), size});
  skribfuzz::RemoveFile("Skrib.dat");

  SkribSettingsRecord settings;
  const int read = ReadSettings(settings);
  Check(read == 0 || read == 106, "settings reader answered an error other than 106");
  Check(settings.AnsiTitleFile.size() <= 12 && settings.PlainTitleFile.size() <= 12, "title name past 12");

  skribfuzz::PrepareLocalLogon(m);
  m.sim.TypeKeys("YYa line\rY");
  const int code = m.Run([] {
    DoorStartUp();
    SkribMain();
  });
  Check(code == read, "the door's exit code is not the settings reader's answer");
  Check(read == 0 ? skribfuzz::StatusRowsWiped() : skribfuzz::StatusRowsHoldRunErrorReport(read),
        "status rows neither wiped nor holding the run-time error report");
  std::vector<SkribEntry> entries;
  Check(ReadBoard(entries) == 0, "board unreadable after the run");
  // A local logon has security level 0.
  const bool mayAdd = read == 0 && settings.MinSecurity <= 0;
  Check(entries.size() == (mayAdd ? 1u : 0u), "the save did not land as the settings say");
  if (mayAdd) Check(entries[0].Text == "a line" && entries[0].Name == "Fuzz Caller", "saved entry changed");
  return 0;
}
