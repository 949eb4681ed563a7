// The title screen: a title file of any bytes shown with pausing on, the sysop's
// answers at the prompts taken from the input too. The first input byte splits the rest
// into the typed keys and the file. The status bar keeps its rows and colour, the door
// ends normally.
#include "door/console/text_display.h"
#include "door/platform/console.h"
#include "door/state/startup.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const skribfuzz::TwoParts parts = skribfuzz::SplitInput(data, size);
  skribtest::SimMachine& m = skribfuzz::FreshMachine();
  skribfuzz::ConfineToWorkDir();
  skribfuzz::PrepareLocalLogon(m);
  skribfuzz::WriteReadOnlyFile("title.ans", parts.second);
  // Plain keys only (extended keys are the sysop's commands, fuzzed elsewhere), and a
  // last N so that no prompt waits out the inactivity limit.
  std::string keys;
  for (char c : parts.first)
    if (c != 0) keys.push_back(c);
  keys.push_back('N');
  bool shown = false;
  const int code = m.Run([&] {
    DoorStartUp();
    m.sim.TypeKeys(keys);
    ShowTextFile("title.ans", true);
    shown = true;
    skribfuzz::Check(skribfuzz::StatusRowsInBarColour(), "the title display drew on the status rows");
    const ConsoleWindowRect w = ConsoleCurrentWindow();
    skribfuzz::Check(w.top == 1 && w.bottom == 23, "window left rows 1-23");
    skribfuzz::Check(ConsoleCursorRow() >= 1 && ConsoleCursorRow() <= 23, "cursor row outside the window");
  });
  skribfuzz::Check(code == 0, "the door ended with a non-zero exit code");
  (void)shown;
  return 0;
}
