// The local ANSI interpreter on the door's 80x25 screen: whatever bytes arrive, the
// status bar on rows 24 and 25 never changes and the cursor stays in the door window.
#include "door/console/ansi.h"
#include "door/platform/console.h"
#include "door/state/startup.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skribtest::SimMachine& m = skribfuzz::FreshMachine();
  skribfuzz::ConfineToWorkDir();
  skribfuzz::PrepareLocalLogon(m);
  const int code = m.Run([&] {
    DoorStartUp();
    const std::string bar = skribfuzz::StatusRows();
    for (size_t i = 0; i < size; ++i) {
      AnsiWriteChar(data[i]);
      skribfuzz::Check(EscapeBuffer.size() <= 255, "escape buffer past 255 bytes");
    }
    skribfuzz::Check(skribfuzz::StatusRows() == bar, "the interpreter changed the status rows");
    const ConsoleWindowRect w = ConsoleCurrentWindow();
    skribfuzz::Check(w.top == 1 && w.bottom == 23 && w.left == 1 && w.right == 80, "window left rows 1-23");
    skribfuzz::Check(ConsoleCursorRow() >= 1 && ConsoleCursorRow() <= 23, "cursor row outside the window");
    skribfuzz::Check(ConsoleCursorColumn() >= 1 && ConsoleCursorColumn() <= 80, "cursor column outside the window");
  });
  skribfuzz::Check(code == 0, "the door ended with a non-zero exit code");
  return 0;
}
