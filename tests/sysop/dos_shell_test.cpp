// Alt+D: the shell, and the door's screen and directory afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <map>
#include <string>

#include "door/console/door_console.h"
#include "door/sysop/sysop_keys.h"
#include "door_screen.h"
#include "remote_call.h"
#include "pc/dos.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;
using sysoptest::Cells;
using sysoptest::StartDoorScreen;

// Runs the sysop's Alt+D shell on a simulated machine and checks what the door and the caller have
// afterwards. Alt+D is queued and DoorReadKey handles it inside the call, so the key it returns is
// one typed by the sysop or caller, not Alt+D. The duringShell hook runs at the point where the
// shell would, and can look at the screen, change the directory or let the caller type. Snapshots
// taken before the key are then compared with the repainted window.
constexpr uint8_t kAltD = 0x20;

std::string WorkingDirectory() {
  char buffer[PATH_MAX];
  return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

// A door screen with several colours on it, the cursor in its middle.
void PaintDoorScreen() {
  StartDoorScreen();
  DoorSetColour(12, 1);
  DoorWrite("Red on blue");
  DoorGotoXY(1, 22);
  DoorSetColour(14, 0);
  DoorWrite(std::string(80, '-'));
  DoorSetColour(11, 0);
  // Stops at column 78 of row 23, since the repaint leaves out the last two cells of the window.
  DoorWrite(std::string(78, '='));
  DoorGotoXY(30, 12);
  DoorSetColour(10, 0);
  DoorWrite("prompt> ");
}

TEST(DosShell, RunsTheCommandShellWithTheSysopNoticeAndComesBackWhereItWas) {
  SimMachine m;
  // Both variables are set, so the run recorded below also shows that COMSPEC comes before SHELL.
  pc::dos::SetEnvironment({{"COMSPEC", "/usr/bin/sysop-shell"}, {"SHELL", "/bin/other"}});
  PaintDoorScreen();
  const std::vector<uint8_t> before = Cells();
  std::vector<uint8_t> during;
  m.sim.duringShell = [&] { during = Cells(); };
  m.sim.PressExtended(kAltD);
  m.sim.TypeKeys("z");
  EXPECT_EQ(DoorReadKey(), 'z');

  EXPECT_EQ(m.sim.shellRuns, std::vector<std::string>{"/usr/bin/sysop-shell"});
  ASSERT_FALSE(during.empty());
  EXPECT_EQ(sysoptest::RowText(during, 1), "Type EXIT to return to the door.....");
  EXPECT_EQ(during[1], 0x07);
  for (int row = 2; row <= 23; ++row) EXPECT_EQ(sysoptest::RowText(during, row), "") << row;
  EXPECT_EQ(sysoptest::RowCells(during, 24), sysoptest::RowCells(before, 24));  // the bar stays
  EXPECT_EQ(sysoptest::RowCells(during, 25), sysoptest::RowCells(before, 25));

  sysoptest::ExpectDoorWindowBack(before, Cells(), true);
  EXPECT_EQ(ConsoleCursorColumn(), 38);
  EXPECT_EQ(ConsoleCursorRow(), 12);
  EXPECT_EQ(ConsoleAttribute, 0x0A);
}

TEST(DosShell, WithoutAnsiTheRepaintIsCharactersOnlyAndTheCursorStaysAfterIt) {
  SimMachine m;
  DoorState.AnsiGraphics = false;
  StartDoorScreen();
  DoorWrite("Plain text screen\r\nsecond line");
  // Colours that plain output cannot make come back as characters only.
  pc::PokeB(DoorState.VideoSegment, 5 * 160 + 1, 0x4E);
  pc::PokeB(DoorState.VideoSegment, 22 * 160 + 77 * 2, 'E');  // the last cell repainted
  pc::PokeB(DoorState.VideoSegment, 22 * 160 + 78 * 2, 'X');  // never repainted
  const std::vector<uint8_t> before = Cells();
  m.sim.PressExtended(kAltD);
  m.sim.TypeKeys("z");
  EXPECT_EQ(DoorReadKey(), 'z');
  EXPECT_EQ(m.sim.shellRuns.size(), 1u);
  sysoptest::ExpectDoorWindowBack(before, Cells(), false);
  for (int row = 1; row <= 23; ++row)
    for (int column = 1; column <= (row == 23 ? 78 : 80); ++column) ASSERT_EQ(m.Attr(column, row), 0x07);
  // The X was on the screen before, but the window was cleared for the shell and the repaint stops
  // one column short of it.
  EXPECT_EQ(m.Char(79, 23), ' ');
  EXPECT_EQ(ConsoleCursorColumn(), 79);
  EXPECT_EQ(ConsoleCursorRow(), 23);
}

// The repaint sends a colour only when a cell's attribute changes from the last one sent,
// starting from 0: leading cells in attribute 0 come back in the colour then in force.
TEST(DosShell, LeadingCellsInAttributeZeroTakeTheColourInForce) {
  SimMachine m;
  StartDoorScreen();
  DoorWrite("hidden text");
  for (int column = 1; column <= 6; ++column) pc::PokeB(DoorState.VideoSegment, (column - 1) * 2 + 1, 0x00);
  pc::PokeB(DoorState.VideoSegment, 6 * 2 + 1, 0x1F);
  DoorSetColour(12, 0);
  m.sim.PressExtended(kAltD);
  m.sim.TypeKeys("z");
  EXPECT_EQ(DoorReadKey(), 'z');
  EXPECT_EQ(m.RowText(1), "hidden text");
  // The repaint starts with 0 as the last attribute sent, so these six 0x00 cells send nothing and
  // take 0x0C from DoorSetColour(12, 0). Column 7 differs and sends 0x1F, then column 8 sends
  // 0x07.
  for (int column = 1; column <= 6; ++column) EXPECT_EQ(m.Attr(column, 1), 0x0C) << column;
  EXPECT_EQ(m.Attr(7, 1), 0x1F);
  EXPECT_EQ(m.Attr(8, 1), 0x07);
}

TEST(DosShell, TheDirectoryComesBackAfterTheShellMovedAway) {
  ScratchDir dir;
  SimMachine m;
  StartDoorScreen();
  // The hook runs in the door's own process, so this chdir really moves the door away. A failing
  // ASSERT here leaves just the hook, not the whole test.
  m.sim.duringShell = [] { ASSERT_EQ(::chdir("/"), 0); };
  m.sim.PressExtended(kAltD);
  m.sim.TypeKeys("z");
  EXPECT_EQ(DoorReadKey(), 'z');
  EXPECT_EQ(WorkingDirectory(), dir.path());
}

TEST(DosShell, ADirectoryThatIsGoneAfterTheShellIsARunTimeError) {
  ScratchDir dir;
  SimMachine m;
  StartDoorScreen();
  const std::string gone = dir.path() + "/gone";
  ASSERT_TRUE(std::filesystem::create_directory(gone));
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  m.sim.duringShell = [&] {
    // Steps out first, so that the removal does not depend on whether the system lets a current
    // directory be deleted.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    ASSERT_EQ(::rmdir(gone.c_str()), 0);
  };
  m.sim.PressExtended(kAltD);
  // The failed return to the directory ends the program inside the read; Run catches that and
  // gives the exit code. No key is queued after Alt+D because none would be read.
  const int code = m.Run([] { DoorReadKey(); });
  EXPECT_EQ(code, 3);  // path not found
  ASSERT_EQ(m.sim.diagnostics.size(), 1u);
  EXPECT_EQ(m.sim.diagnostics[0], "Runtime error 3: Path not found.");
}

TEST(DosShell, AShellThatCannotStartIsNotReported) {
  SimMachine m;
  m.sim.shellStarts = false;
  PaintDoorScreen();
  const std::vector<uint8_t> before = Cells();
  m.sim.PressExtended(kAltD);
  m.sim.TypeKeys("z");
  EXPECT_EQ(DoorReadKey(), 'z');
  // A start that fails is still recorded as a run, so the count shows that the door did try.
  EXPECT_EQ(m.sim.shellRuns.size(), 1u);
  EXPECT_TRUE(m.sim.diagnostics.empty());
  sysoptest::ExpectDoorWindowBack(before, Cells(), true);
}

TEST(DosShell, WithoutComspecTheShellIsShellThenBinSh) {
  const struct {
    std::map<std::string, std::string> environment;
    const char* shell;
  } cases[] = {
      {{{"COMSPEC", "C:\\COMMAND.COM"}}, "C:\\COMMAND.COM"},
      {{{"SHELL", "/bin/zsh"}}, "/bin/zsh"},
      {{{"COMSPEC", ""}, {"SHELL", "/bin/zsh"}}, "/bin/zsh"},
      {{}, "/bin/sh"},
  };
  for (const auto& c : cases) {
    SimMachine m;
    pc::dos::SetEnvironment(c.environment);
    StartDoorScreen();
    m.sim.PressExtended(kAltD);
    m.sim.TypeKeys("z");
    EXPECT_EQ(DoorReadKey(), 'z');
    EXPECT_EQ(m.sim.shellRuns, std::vector<std::string>{c.shell});
  }
}

TEST(DosShell, TheCallerIsToldAndGetsTheScreenBackAndWhatWasTypedMeanwhile) {
  const struct {
    bool ansi;
    int column, row;  // the caller's cursor after the shell
  } cases[] = {{true, 38, 12}, {false, 79, 23}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ansi ? "ANSI" : "plain");
    SimMachine m;
    sysoptest::RemoteCall call(m);
    DoorState.AnsiGraphics = c.ansi;
    PaintDoorScreen();
    const sysoptest::CallerTerminal before = call.Screen();
    // Takes the bytes off the line, so that what Received gives later begins with Alt+D. They are
    // kept because the caller's screen has to be rebuilt from the whole stream, painting and
    // repaint together.
    std::string sentBefore = call.line.TakeReceived();
    std::string duringShell;
    m.sim.duringShell = [&] {
      duringShell = call.line.Received();
      // Arrives while the door is busy with the shell; the loop below must still get the 15
      // characters in order.
      call.line.CallerSends("typed meanwhile");
    };
    m.sim.PressExtended(kAltD);
    std::string typed;
    while (typed.size() < 15) typed.push_back(static_cast<char>(DoorReadKey()));
    EXPECT_EQ(typed, "typed meanwhile");

    // The notice went out before the shell started; the sysop's own line never did.
    EXPECT_NE(duringShell.find("Your sysop has dropped to DOS....."), std::string::npos);
    EXPECT_EQ(call.line.Received().find("Type EXIT"), std::string::npos);

    sysoptest::CallerTerminal after;
    after.Play(sentBefore + call.line.Received());
    for (int row = 1; row <= 23; ++row)
      for (int column = 1; column <= (row == 23 ? 78 : 80); ++column) {
        ASSERT_EQ(after.Char(column, row), before.Char(column, row)) << column << "," << row;
        if (c.ansi) {
          ASSERT_EQ(after.Attr(column, row), before.Attr(column, row)) << column << "," << row;
        }
      }
    EXPECT_EQ(after.column(), c.column);
    EXPECT_EQ(after.row(), c.row);
    // 0x1C is the red on blue of PaintDoorScreen, 1 * 16 + 12. The first painting was taken off
    // the line earlier, so the code can turn up here just through the repaint, and plain output
    // must not contain it.
    EXPECT_EQ(call.line.Received().find(AnsiColourCode(0x1C)) != std::string::npos, c.ansi);
  }
}

}  // namespace
