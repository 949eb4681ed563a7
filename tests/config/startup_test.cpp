// Start-up and the exit handler: the IRQ parameter, the first name, and what every end
// of the program leaves behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "door/state/startup.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/io_bus.h"
#include "pc/machine.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;

// A machine with a GAP configuration and a DOOR.SYS for a local call on COM0, enough for the whole
// start-up to succeed. Tests overwrite these files when they need another port or rate.
struct StartRun {
  SimMachine m;
  ScratchDir dir;
  StartRun() {
    pc::dos::SetRootDirectory(dir.path());
    dir.Write("door.cfg", "GAP\r\nC:\\BBS\r\n\r\n\r\n\r\n");
    dir.Write("BBS/DOOR.SYS", "COM0:\r\n0\r\n\r\n1\r\n");
  }
  // Runs DoorStartUp as the whole program, so the exit handler has also run by the time this
  // returns. Whatever must be seen before the handler has to be checked inside the function given
  // to Run.
  int Start(const std::vector<std::string>& params) {
    m.SetParams(params);
    return m.Run([] { DoorStartUp(); });
  }
};

// The second parameter is an IRQ number when the whole text is a number, and then it must lie from
// 0 to 15. Other text, such as "5x", is ignored and leaves 0. 65541 is 65536 + 5, so keeping only
// 16 bits would turn it into a valid 5.
TEST(StartUp, IrqParameter) {
  const struct {
    std::string parameter;
    int16_t irq;
    bool fails;
  } cases[] = {
      {"/L", 0, false}, {"/l", 0, false}, {"5", 5, false},   {"0", 0, false},   {"15", 15, false}, {"+3", 3, false},
      {"IRQ", 0, false}, {"5x", 0, false}, {"", 0, false},   {"16", 0, true},   {"-1", 0, true},
      {"65541", 0, true},  // not 5: the number is checked before it is kept in 16 bits
      {"99999999999999999999", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("parameter 2 '" + c.parameter + "'");
    StartRun run;
    // Typed for every case, but only the /L cases ask for a name.
    run.m.sim.TypeKeys("Sysop\r");
    EXPECT_EQ(run.Start({"door.cfg", c.parameter}), 0);
    // A refused number is not stored: the override is still 0 after the error.
    EXPECT_EQ(DoorState.IrqOverride, c.irq);
    if (c.fails) {
      EXPECT_EQ(run.m.sim.beeps, 2);
      EXPECT_EQ(run.m.RowText(1), "\xFE ERROR: Invalid Nonstandard IRQ!");
    } else {
      EXPECT_EQ(run.m.sim.beeps, 0) << run.m.RowText(1);
    }
  }
}

// The first name is everything before the first blank. A name that starts with a blank therefore
// has an empty first name, and a tab does not separate.
TEST(StartUp, UserFirstName) {
  const struct {
    std::string name;
    std::string first;
  } cases[] = {{"John Doe", "John"}, {"Cher", "Cher"}, {" Lead Blank", ""}, {"A  B", "A"}, {"Tab\tName", "Tab\tName"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartRun run;
    run.m.sim.TypeKeys(c.name + "\r");
    EXPECT_EQ(run.Start({"door.cfg", "/L"}), 0);
    EXPECT_EQ(DoorState.UserName, c.name);
    EXPECT_EQ(DoorState.UserFirstName, c.first);
  }
}

TEST(StartUp, PreparesTheScreenAndTheLogonTime) {
  StartRun run;
  run.m.sim.SetClock(host::ClockAt(13, 45, 30, 25));
  // An odd colour and some text are left on the screen first, so that the blank rows and attribute
  // 7 below must come from start-up.
  ConsoleAttribute = 0x4F;
  ConsoleWrite("left over");
  run.m.sim.TypeKeys("Sysop\r");
  run.m.SetParams({"door.cfg", "/L"});
  // These checks run inside the program because the exit handler changes part of this state at the
  // end: the exit procedure, for one, is null by then. The window stops at row 23, which keeps
  // rows 24 and 25 out of the door's own output.
  EXPECT_EQ(run.m.Run([] {
    DoorStartUp();
    EXPECT_EQ(ConsoleAttribute, 7);
    EXPECT_FALSE(ConsoleSnowCheck);
    const ConsoleWindowRect w = ConsoleCurrentWindow();
    EXPECT_EQ(w.left, 1);
    EXPECT_EQ(w.top, 1);
    EXPECT_EQ(w.right, 80);
    EXPECT_EQ(w.bottom, 23);
    EXPECT_EQ(pc::dos::GetExitProc(), &DoorExitHandler);
  }), 0);
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(run.m.RowText(row), "") << row;  // the logon prompts are gone
  EXPECT_EQ(run.m.Attr(40, 10), 7);
  EXPECT_EQ(DoorState.LogonTime.Hour, 13);
  EXPECT_EQ(DoorState.LogonTime.Minute, 45);
  EXPECT_EQ(DoorState.LogonTime.Second, 30);
  // A range and not an exact value, since the simulated clock may move on a little between being
  // set and being read.
  EXPECT_GE(LogonHundredths, 25);
  EXPECT_LT(LogonHundredths, 50);
}

TEST(StartUp, SnowCheckIsSwitchedOffOnACga) {
  SimMachine m;
  m.sim.cga = true;
  // The adapter was changed after the machine was built, so it is powered on again. The console is
  // set up after that, so that it sees the CGA and switches its snow check on.
  pc::PowerOn(m.sim);
  ConsoleInit();
  ResetDoorLibrary();
  ASSERT_TRUE(ConsoleSnowCheck);
  ScratchDir dir;
  dir.Write("door.cfg", "GAP\r\n");
  m.SetParams({"door.cfg", "/L"});
  m.sim.TypeKeys("Sysop\r");
  // Starts as true, so the test also fails if the program ends before it reaches the assignment
  // below.
  bool during = true;
  EXPECT_EQ(m.Run([&during] {
    DoorStartUp();
    during = ConsoleSnowCheck;
  }), 0);
  EXPECT_FALSE(during);
}

// Mode 7 is the monochrome text mode, with its screen memory at segment B000; colour text is at
// B800. Power-on, console set-up and reset are repeated because the mode is changed after
// construction.
TEST(StartUp, MonochromeScreenSegment) {
  for (const int mode : {3, 7}) {
    SCOPED_TRACE(mode);
    SimMachine m;
    m.sim.videoMode = mode;
    pc::PowerOn(m.sim);
    ConsoleInit();
    ResetDoorLibrary();
    ScratchDir dir;
    dir.Write("door.cfg", "GAP\r\n");
    m.SetParams({"door.cfg", "/L"});
    m.sim.TypeKeys("Sysop\r");
    EXPECT_EQ(m.Run([] { DoorStartUp(); }), 0);
    EXPECT_EQ(DoorState.VideoSegment, mode == 7 ? 0xB000 : 0xB800);
  }
}

// Looks for a whole trace line, so both the port and the value must match.
bool Has(const std::vector<std::string>& trace, const std::string& line) {
  return std::find(trace.begin(), trace.end(), line) != trace.end();
}

bool TouchesAUart(const std::vector<std::string>& trace) {
  for (const std::string& line : trace) {
    const size_t space = line.find(' ');  // "out 2F8 06", "in 3FD 60"; "cli" has none
    if (space == std::string::npos) continue;
    // Takes the three characters after the blank as a hexadecimal port. A shorter port also works,
    // because the conversion stops at the blank behind it.
    const unsigned port = static_cast<unsigned>(std::stoul(line.substr(space + 1, 3), nullptr, 16));
    // The base addresses of COM1 to COM4, each with eight registers: 2F8 covers 2F8 to 2FF.
    for (const unsigned base : {0x3F8u, 0x2F8u, 0x3E8u, 0x2E8u})
      if (port >= base && port < base + 8) return true;
  }
  return false;
}

// The divisor latch low byte of COM2: 115200 / 19200 = 6, 115200 / 2400 = 48 (30h).
TEST(StartUp, TheLockedRateOrTheCallersRateSetsThePort) {
  const struct {
    const char* line5;
    const char* divisorLow;
    const char* notWritten;
  } cases[] = {{"19200", "out 2F8 06", "out 2F8 30"}, {"0", "out 2F8 30", "out 2F8 06"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line5);
    StartRun run;
    run.dir.Write("door.cfg", std::string("GAP\r\nC:\\BBS\r\n\r\n\r\n") + c.line5 + "\r\n");
    run.dir.Write("BBS/DOOR.SYS", "COM2:\r\n2400\r\n");
    // The trace starts right before the run and also covers the exit handler. A locked rate wins
    // over the caller's 2400, and 0 hands the choice back to the caller. The other divisor must
    // not appear at all, not even for a moment.
    pc::StartPortTrace();
    EXPECT_EQ(run.Start({"door.cfg"}), 0);
    const std::vector<std::string> trace = pc::StopPortTrace();
    EXPECT_TRUE(Has(trace, c.divisorLow));
    EXPECT_FALSE(Has(trace, c.notWritten));
    EXPECT_EQ(DoorState.BaudRate, 2400);  // what the status bar shows
  }
}

TEST(StartUp, ALocalCallOpensNoPort) {
  StartRun run;
  pc::StartPortTrace();
  EXPECT_EQ(run.Start({"door.cfg"}), 0);  // DOOR.SYS COM0:, through start-up and the exit handler
  EXPECT_FALSE(TouchesAUart(pc::StopPortTrace()));
}

// Set from a plain function that has no test object to write to, so the flag lives here and is
// cleared before each case.
bool earlierHandlerRan = false;
void EarlierHandler() { earlierHandlerRan = true; }

// Rows 24 and 25 blank in attribute 7, the cursor at column 1 of row 24, whatever the end.
TEST(ExitHandler, EveryEndLeavesTheStatusRowsBlank) {
  // The last two cases end inside DoorStartUp, so they need no afterStart, and the statements
  // after it in the program are not reached. The run-time error returns its own number as the exit
  // code; the two start-up errors return 0.
  const struct {
    const char* what;
    std::vector<std::string> params;
    std::function<void()> afterStart;
    int code;
    std::string row24;  // a run-time error's report comes after the handler, at its cursor
  } cases[] = {
      {"the normal end", {"door.cfg", "/L"}, [] {}, 0, ""},
      {"a run-time I/O error", {"door.cfg", "/L"}, [] { pc::dos::RunError(101); }, 101,
       "Runtime error 101: Disk write error."},
      {"a configuration error", {}, nullptr, 0, ""},
      {"the IRQ error", {"door.cfg", "16"}, nullptr, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartRun run;
    earlierHandlerRan = false;
    pc::dos::SetExitProc(&EarlierHandler);
    // Old text goes into both status rows, so blank rows at the end prove that they were cleared.
    ConsoleMoveCursor(1, 24);
    ConsoleWrite("old status 24");
    ConsoleMoveCursor(1, 25);
    ConsoleWrite("old status 25");
    ConsoleMoveCursor(1, 1);
    run.m.sim.TypeKeys("Sysop\r");
    run.m.SetParams(c.params);
    const auto after = c.afterStart;
    EXPECT_EQ(run.m.Run([after] {
      DoorStartUp();
      // Start-up does save the earlier handler, although the final check shows that it is not
      // called.
      EXPECT_EQ(SavedExitHandler, &EarlierHandler);
      // Colour and cursor are moved away from the expected end state, so attribute 7 and row 24
      // must come from the exit handler.
      ConsoleAttribute = 0x1E;
      ConsoleMoveCursor(10, 10);
      ConsoleWrite("door output");
      if (after) after();
    }), c.code);
    EXPECT_EQ(run.m.RowText(24), c.row24);
    EXPECT_EQ(run.m.RowText(25), "");
    EXPECT_EQ(run.m.Attr(1, 24), 7);
    EXPECT_EQ(run.m.Attr(80, 25), 7);
    EXPECT_EQ(ConsoleAttribute, 7);
    // The cursor is counted from 0 here, so row 23 is screen row 24. After a run-time error the
    // report has moved it on, so it is not checked.
    if (c.row24.empty()) {
      EXPECT_EQ(pc::CursorColumn(), 0);
      EXPECT_EQ(pc::CursorRow(), 23);
    }
    EXPECT_EQ(pc::dos::GetExitProc(), nullptr);
    EXPECT_FALSE(earlierHandlerRan);  // the chain ends with the door's handler
  }
}

TEST(ExitHandler, AFatalErrorLeavesItsMessageOnTheScreen) {
  StartRun run;
  // The IRQ is refused before start-up clears the screen. The earlier text therefore stays in row
  // 1 and the message follows in row 2; a clear on the way out would lose both.
  ConsoleWrite("before\r\n");
  EXPECT_EQ(run.Start({"door.cfg", "-1"}), 0);
  EXPECT_EQ(run.m.RowText(1), "before");
  EXPECT_EQ(run.m.RowText(2), "\xFE ERROR: Invalid Nonstandard IRQ!");
}

}  // namespace
