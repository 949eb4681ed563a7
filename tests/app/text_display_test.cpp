// A text file shown page by page: the prompt every 24 lines, S, N, Enter, Ctrl-Z.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/console/door_console.h"
#include "door/console/text_display.h"
#include "door/platform/console.h"
#include "door/state/startup.h"
#include "local_session.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using skribtest::KeyFeeder;
using skribtest::ScratchDir;
using skribtest::SimMachine;

// At 38 characters this leaves the waiting cursor in column 39, and erasing it takes 38
// backspaces. The tests compare it with the whole text of a screen row, so a changed wording or a
// second text on that row fails them.
const char kPrompt[] = "<S>top, <N>onstop, <ENTER> to continue";

// Each line carries its own number, so the last one on screen tells how far the display got:
// Lines(24) ends with "L24".
std::string Lines(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += "L" + std::to_string(i) + "\r\n";
  return bytes;
}

// The door window's rows with text, top to bottom.
std::vector<std::string> WindowText(const SimMachine& m) {
  std::vector<std::string> rows;
  // The status bar is on rows 24 and 25 and is left out. Blank rows are dropped only from the
  // bottom, so a window without text gives an empty vector.
  for (int r = 1; r <= 23; ++r) rows.push_back(m.RowText(r));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

TEST(TextDisplay, PagesAndAnswers) {
  struct Case {
    const char* name;
    std::string file;
    bool pause;
    std::string keys;
    // One entry per wait, not per prompt: the five keys Esc, Y, blank, x and Enter give five
    // entries at a single prompt, as an ignored key leads to another wait on the same row.
    std::vector<std::string> rowsAtWaits;  // the cursor's row each time the door waited for a key
    std::string lastLine;                  // the last text row of the window afterwards
    bool promptStays;
  } cases[] = {
      {"24 lines: all, then the prompt once", Lines(24), true, "\r", {kPrompt}, "L24", false},
      {"23 lines: no prompt", Lines(23), true, "", {}, "L23", false},
      {"50 lines, Enter at each prompt: after 24 and 48", Lines(50), true, "\r\r", {kPrompt, kPrompt}, "L50", false},
      {"N: the rest without stopping", Lines(100), true, "N", {kPrompt}, "L100", false},
      {"n acts like N", Lines(100), true, "n", {kPrompt}, "L100", false},
      {"S: stop, the prompt stays", Lines(50), true, "S", {kPrompt}, kPrompt, true},
      {"s acts like S", Lines(50), true, "s", {kPrompt}, kPrompt, true},
      {"other keys are ignored", Lines(30), true, "\x1BY x\r", {kPrompt, kPrompt, kPrompt, kPrompt, kPrompt}, "L30",
       false},
      {"no pausing: no prompt", Lines(60), false, "", {}, "L60", false},
      {"Ctrl-Z ends the file", "shown\r\n\x1Ahidden\r\n", true, "", {}, "shown", false},
      {"Ctrl-Z ends a line too", "one\r\ntwo\x1Ahidden", true, "", {}, "two", false},
      {"a lone LF is text", "a\nb\r\n", true, "", {}, "a\nb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    ScratchDir dir;
    skribtest::PrepareLocalLogon(m, dir);
    dir.Write("show.txt", c.file);
    KeyFeeder feeder(m, c.keys);
    const bool pause = c.pause;
    int column = 0;
    EXPECT_EQ(m.Run([pause, &column] {
      DoorStartUp();
      ShowTextFile("show.txt", pause);
      column = ConsoleCursorColumn();
    }),
              0);
    std::vector<std::string> rows = feeder.rowsSeen();
    // A key left over means the door waited less often than the case expects.
    EXPECT_EQ(feeder.keysLeft(), 0u);
    EXPECT_EQ(rows, c.rowsAtWaits);
    std::vector<std::string> window = WindowText(m);
    // Calling back() on an empty vector is undefined, so the case has to stop here.
    ASSERT_FALSE(window.empty());
    // "a\nb": the LF moves down a row on the local screen; the b is what shows last.
    EXPECT_EQ(window.back(), std::string(c.lastLine) == "a\nb" ? " b" : c.lastLine);
    EXPECT_EQ(column, c.promptStays ? 39 : 1);
  }
}

TEST(TextDisplay, ThePromptIsWhiteAndTheColourComesBack) {
  SimMachine m;
  ScratchDir dir;
  skribtest::PrepareLocalLogon(m, dir);
  dir.Write("show.txt", Lines(24));
  uint8_t promptAttr = 0;
  int promptRow = 0, rowAfter = 0, columnAfter = 0;
  // Starts as something other than the expected empty text, so a run that never gets as far as
  // reading the row cannot pass.
  std::string promptRowAfter = "?";
  // Queued before the run, this fires ten simulated seconds in, while the door waits at the
  // prompt. It samples the row and colour first, since the Enter it then types erases the prompt.
  m.sim.At(m.sim.Now() + host::Seconds(10), [&] {
    promptRow = ConsoleCursorRow();
    promptAttr = m.Attr(1, promptRow);
    m.sim.TypeKeys("\r");
  });
  EXPECT_EQ(m.Run([&] {
    DoorStartUp();
    DoorSetColour(13, 0);
    ShowTextFile("show.txt", true);
    // Colour 13 on background 0 is attribute 13; the prompt's own 0x0F must be gone by the time
    // the call returns.
    EXPECT_EQ(ConsoleAttribute, 13);
    rowAfter = ConsoleCursorRow();
    columnAfter = ConsoleCursorColumn();
    promptRowAfter = m.RowText(promptRow);
  }),
            0);
  EXPECT_EQ(promptAttr, 0x0F);
  // Erased: backspace, blank, backspace 38 times leave the cursor at the row's start.
  EXPECT_EQ(promptRowAfter, "");
  EXPECT_EQ(rowAfter, promptRow);
  EXPECT_EQ(columnAfter, 1);
}

TEST(TextDisplay, LinesAndFiles) {
  struct Case {
    const char* name;
    const char* fileName;  // as given to ShowTextFile
    std::string file;      // written as show.txt, "<none>" for no file
    std::vector<std::string> window;
    // Tells an empty line from no output, as both leave the window blank: row 2 against row 1. For
    // the long line, 255 characters fill three rows of 80 and 15 columns of a fourth, "next" takes
    // row 5 and the cursor ends on row 6.
    int cursorRow;
  } cases[] = {
      {"an empty file writes one empty line", "show.txt", "", {}, 2},
      {"an empty name writes nothing", "", "x\r\n", {}, 1},
      {"a missing file writes nothing", "nothere.txt", "<none>", {}, 1},
      {"the name matches in any case", "SHOW.TXT", "hi\r\n", {"hi"}, 2},
      {"a line of 300 characters is cut to 255", "show.txt", std::string(300, 'x') + "\r\nnext\r\n",
       {std::string(80, 'x'), std::string(80, 'x'), std::string(80, 'x'), std::string(15, 'x'), "next"}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    ScratchDir dir;
    skribtest::PrepareLocalLogon(m, dir);
    // An empty string still creates a file of no bytes, which is a different case from a missing
    // one.
    if (c.file != "<none>") dir.Write("show.txt", c.file);
    const std::string name = c.fileName;
    int row = 0;
    EXPECT_EQ(m.Run([&name, &row] {
      DoorStartUp();
      ShowTextFile(name, true);
      row = ConsoleCursorRow();
    }),
              0);
    EXPECT_EQ(WindowText(m), c.window);
    EXPECT_EQ(row, c.cursorRow);
  }
}

TEST(TextDisplay, AReadErrorAfterTheOpenEndsTheDoor) {
  SimMachine m;
  ScratchDir dir;
  skribtest::PrepareLocalLogon(m, dir);
  dir.Write("show.txt", Lines(3));
  EXPECT_EQ(m.Run([] {
    DoorStartUp();
    // Set only after start-up, so that the start-up's own reads succeed. Reads fail with 100,
    // which becomes the run's exit code; 0 lets the other operations through.
    pc::dos::SetFaultInjector([](pc::dos::FileOp op, std::string_view) { return op == pc::dos::FileOp::kRead ? 100 : 0; });
    ShowTextFile("show.txt", true);
  }),
            100);
  // Cleared out here because the run ends inside ShowTextFile, and the injector would otherwise
  // stay set for later tests.
  pc::dos::SetFaultInjector(nullptr);
}

TEST(TextDisplay, AFileThatCannotBeOpenedIsPassedOverSilently) {
  SimMachine m;
  ScratchDir dir;
  skribtest::PrepareLocalLogon(m, dir);
  dir.Write("show.txt", Lines(3));
  EXPECT_EQ(m.Run([] {
    DoorStartUp();
    pc::dos::SetFaultInjector([](pc::dos::FileOp op, std::string_view) { return op == pc::dos::FileOp::kOpen ? 5 : 0; });
    ShowTextFile("show.txt", true);
    // Here the door carries on after the failed open, so the injector can be cleared within the
    // run.
    pc::dos::SetFaultInjector(nullptr);
    DoorWriteLn("after");
  }),
            0);
  // "after" as the only row shows both that the door went on and that nothing was written for the
  // file.
  EXPECT_EQ(WindowText(m), std::vector<std::string>{"after"});
}

}  // namespace
