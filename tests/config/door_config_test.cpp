// The DoorConfig file, the local logon and the fatal start-up error report.
#include <gtest/gtest.h>

#include "door/config/door_config.h"
#include "door/state/door_state.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;

// A local-call DOOR.SYS, enough for a GAP configuration to read through.
const char kLocalDoorSys[] = "COM0:\r\n0\r\n";

// A simulated machine with a scratch directory as its DOS root, so C:\BBS in a config file means
// BBS below that directory. The constructor body runs after both members are built, which is why
// dir.path() can be used there.
struct ConfigRun {
  SimMachine m;
  ScratchDir dir;
  ConfigRun() { pc::dos::SetRootDirectory(dir.path()); }
  // Runs ReadDoorConfig as a whole program and returns its exit code. A fatal configuration error
  // also ends with code 0, so tests must tell success from failure by the beeps, the screen rows
  // or DoorState, not by this result.
  int Read(const std::vector<std::string>& params) {
    m.SetParams(params);
    return m.Run([] { ReadDoorConfig(); });
  }
};

TEST(DoorConfig, FailureTable) {
  const struct {
    const char* what;
    std::string config;  // door.cfg, when not empty
    std::vector<std::string> params;
    std::string message;
  } cases[] = {
      {"no parameters", "", {}, "\xFE ERROR: Config file name not specified on command line!"},
      {"a missing file, named as typed", "", {"C:\\Nowhere\\Door.CFG"}, "\xFE ERROR: Unable to open file 'C:\\Nowhere\\Door.CFG'!"},
      {"a directory is no file", "", {"BBS"}, "\xFE ERROR: Unable to open file 'BBS'!"},
      {"letters on line 5", "GAP\r\nC:\\BBS\r\n\r\n\r\nfast\r\n", {"door.cfg"}, "\xFE Error in configuration file 'door.cfg'!"},
      {"line 5 read error also with /L", "GAP\r\nC:\\BBS\r\n\r\n\r\nfast\r\n", {"Door.Cfg", "/L"},
       "\xFE Error in configuration file 'Door.Cfg'!"},
      {"an unknown type, shown in capitals", "pcboard\r\nC:\\BBS\r\n", {"door.cfg"},
       "\xFE Error in configuration--invalid BBS type 'PCBOARD'!"},
      {"a blank before the type", " GAP\r\nC:\\BBS\r\n", {"door.cfg"}, "\xFE Error in configuration--invalid BBS type ' GAP'!"},
      {"a blank after the type", "GAP \r\nC:\\BBS\r\n", {"door.cfg"}, "\xFE Error in configuration--invalid BBS type 'GAP '!"},
      {"an empty file", "\x1A", {"door.cfg"}, "\xFE Error in configuration--invalid BBS type ''!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigRun run;
    // The drop file is present in every case, so a failure here can't come from a missing
    // DOOR.SYS.
    run.dir.Write("BBS/DOOR.SYS", kLocalDoorSys);
    // An empty config string means that no file is written. The empty-file case therefore holds
    // one Ctrl-Z, which ends the text at its first byte and leaves the BBS type empty.
    if (!c.config.empty()) run.dir.Write("door.cfg", c.config);
    EXPECT_EQ(run.Read(c.params), 0);
    EXPECT_EQ(run.m.sim.beeps, 2);
    EXPECT_EQ(run.m.RowText(1), c.message);
    EXPECT_EQ(run.m.RowText(2), "");  // CR LF after it, nothing else
    EXPECT_EQ(run.m.sim.diagnostics.size(), 0u);  // a sysop at the screen sees it there
  }
}

TEST(DoorConfig, ADiskErrorReadingTheFileIsTheConfigurationError) {
  ConfigRun run;
  run.dir.Write("door.cfg", "GAP\r\nC:\\BBS\r\n");
  // The injector is asked for each file operation, and a result other than 0 makes that operation
  // fail with that code. Only reads fail here, so the open succeeds and the message is the one for
  // a bad configuration, not "Unable to open file".
  pc::dos::SetFaultInjector([](pc::dos::FileOp op, std::string_view) {
    return op == pc::dos::FileOp::kRead ? static_cast<int>(pc::dos::kDiskReadError) : 0;
  });
  EXPECT_EQ(run.Read({"door.cfg"}), 0);
  // Takes the injector off again, so that it fails no file operation after this run.
  pc::dos::SetFaultInjector(nullptr);
  EXPECT_EQ(run.m.RowText(1), "\xFE Error in configuration file 'door.cfg'!");
}

TEST(DoorConfig, WithoutATerminalTheMessageAlsoGoesToTheLog) {
  ConfigRun run;
  // With a terminal, as in the failure table, diagnostics stay empty. Without one, the same text
  // is added there as a single entry without its line end, and the beeps stay.
  run.m.sim.hasTerminal = false;
  EXPECT_EQ(run.Read({}), 0);
  EXPECT_EQ(run.m.sim.beeps, 2);
  ASSERT_EQ(run.m.sim.diagnostics.size(), 1u);
  EXPECT_EQ(run.m.sim.diagnostics[0], "\xFE ERROR: Config file name not specified on command line!");
}

// No drop file exists in these runs, so the reader that was chosen stops at its first step and
// names the file it wanted. That name shows which reader the keyword picked: "Pcb" must end in
// "C:\BBS\PCBOARD.SYS not found!".
TEST(DoorConfig, KeywordsSelectTheirReaderInAnyCase) {
  const struct {
    const char* keyword;
    const char* dropFile;
  } cases[] = {{"gap", "DOOR.SYS"},        {"Pcb", "PCBOARD.SYS"}, {"sf", "SFDOORS.DAT"}, {"rbbs", "DORINFO1.DEF"},
               {"wc", "CALLINFO.BBS"},     {"TriBBS", "TRIBBS.SYS"}, {"wwiv", "CHAIN.TXT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    ConfigRun run;
    run.dir.Write("door.cfg", std::string(c.keyword) + "\r\nC:\\BBS\\\r\n");
    EXPECT_EQ(run.Read({"door.cfg"}), 0);
    EXPECT_EQ(run.m.RowText(1), std::string("\xFE ERROR: C:\\BBS\\") + c.dropFile + " not found!");
  }
}

// A backslash is added unless the line already ends in one. A forward slash does not count, so
// "/bbs/" becomes "/bbs/\", and an empty line becomes "\" alone.
TEST(DoorConfig, TheDropFileDirectoryEndsInABackslash) {
  const struct {
    std::string line2;
    std::string path;
  } cases[] = {{"C:\\BBS", "C:\\BBS\\"}, {"C:\\BBS\\", "C:\\BBS\\"}, {"", "\\"}, {"/bbs/", "/bbs/\\"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line2);
    ConfigRun run;
    run.dir.Write("door.cfg", "GAP\r\n" + c.line2 + "\r\n");
    EXPECT_EQ(run.Read({"door.cfg"}), 0);
    // The path is stored before the drop file is looked for, so it can be checked although the run
    // ended in an error. It keeps the case of the config file; only the message shows it in
    // capitals.
    EXPECT_EQ(DoorState.DropFilePath, c.path);
    EXPECT_EQ(run.m.RowText(1), "\xFE ERROR: " + UpperCase(c.path) + "DOOR.SYS not found!");
  }
}

TEST(DoorConfig, LinesThreeAndFourAreKept) {
  ConfigRun run;
  run.dir.Write("BBS/DOOR.SYS", kLocalDoorSys);
  run.dir.Write("door.cfg", "GAP\r\nC:\\BBS\r\n  free text 3 \r\n" + std::string(300, '4') + "\r\n");
  EXPECT_EQ(run.Read({"door.cfg"}), 0);
  EXPECT_EQ(run.m.sim.beeps, 0) << run.m.RowText(1);
  EXPECT_EQ(DoorState.ConfigLine3, "  free text 3 ");
  EXPECT_EQ(DoorState.ConfigLine4, std::string(255, '4'));
}

TEST(DoorConfig, LineFive) {
  const struct {
    const char* what;
    std::string rest;  // after line 4
    int32_t lockedRate;
    std::string row1;
  } cases[] = {
      {"19200", "19200\r\n", 19200, "\xFE Serial port locked at: 19200"},
      {"19200 and a word", "19200 baud\r\n", 19200, "\xFE Serial port locked at: 19200"},
      {"115200 takes 32 bits", "115200\r\n", 115200, "\xFE Serial port locked at: 115200"},
      {"0", "0\r\n", 0, ""},
      {"missing at the end of the file", "", 0, ""},
      {"empty, a number on line 6", "\r\n38400\r\n", 38400, "\xFE Serial port locked at: 38400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigRun run;
    run.dir.Write("BBS/DOOR.SYS", kLocalDoorSys);
    run.dir.Write("door.cfg", "GAP\r\nC:\\BBS\r\n\r\n\r\n" + c.rest);
    EXPECT_EQ(run.Read({"door.cfg"}), 0);
    EXPECT_EQ(run.m.sim.beeps, 0);
    EXPECT_EQ(DoorState.LockedRate, c.lockedRate);
    EXPECT_EQ(run.m.RowText(1), c.row1);
  }
}

// Linux editors and BBS packages end lines with a bare LF.
TEST(DoorConfig, LfOnlyFileIsReadLineByLine) {
  ConfigRun run;
  // The drop file has bare LF ends too. Its fourth line gives node 7, which differs from the
  // initial node number 1, so the last check proves that DOOR.SYS was also split into lines.
  run.dir.Write("BBS/DOOR.SYS", "COM0:\n0\n\n7\n");
  run.dir.Write("door.cfg", "gap\nC:\\BBS\nthree\nfour\n19200\n");
  EXPECT_EQ(run.Read({"door.cfg"}), 0);
  EXPECT_EQ(run.m.sim.beeps, 0) << run.m.RowText(1);
  EXPECT_EQ(DoorState.DropFilePath, "C:\\BBS\\");
  EXPECT_EQ(DoorState.ConfigLine3, "three");
  EXPECT_EQ(DoorState.ConfigLine4, "four");
  EXPECT_EQ(DoorState.LockedRate, 19200);
  EXPECT_EQ(DoorState.NodeNumber, 7);
}

TEST(DoorConfig, LocalLogonRepeatsThePromptOnAnEmptyName) {
  ConfigRun run;
  run.dir.Write("door.cfg", "NOBBS\r\n\r\n\r\n\r\n19200\r\n");  // the type does not matter
  // The first two Enter keys give empty names, and each one brings the prompt again on a new row.
  // The third answer is accepted, which makes three prompt rows in all.
  run.m.sim.TypeKeys("\r\rJohn Doe\r");
  EXPECT_EQ(run.Read({"door.cfg", "/l"}), 0);
  EXPECT_EQ(run.m.sim.beeps, 0);
  EXPECT_EQ(DoorState.UserName, "John Doe");
  EXPECT_EQ(run.m.RowText(1), "\xFE Local Logon");
  EXPECT_EQ(run.m.RowText(2), "\xFE Please enter your name:");
  EXPECT_EQ(run.m.RowText(3), "\xFE Please enter your name:");
  EXPECT_EQ(run.m.RowText(4), "\xFE Please enter your name: John Doe");
  EXPECT_EQ(run.m.RowText(5), "");  // no locked-rate line in a local logon
  EXPECT_EQ(DoorState.DropFilePath, "");  // not completed
  EXPECT_EQ(DoorState.LockedRate, 19200);
  EXPECT_EQ(DoorState.BaudRate, 0);
}

// Blanks around the name are part of it, and 300 typed characters are cut to 255 without an error
// or a new prompt.
TEST(DoorConfig, LocalLogonTakesTheNameAsTyped) {
  const struct {
    std::string typed;
    std::string name;
  } cases[] = {{"  The Sysop \r", "  The Sysop "}, {std::string(300, 'n') + "\r", std::string(255, 'n')}};
  for (const auto& c : cases) {
    ConfigRun run;
    run.dir.Write("door.cfg", "GAP\r\n");
    run.m.sim.TypeKeys(c.typed);
    EXPECT_EQ(run.Read({"door.cfg", "/L"}), 0);
    EXPECT_EQ(DoorState.UserName, c.name);
  }
}

// Other second parameters leave the normal path in force. BBS\DOOR.SYS is not written here, so the
// "not found" message proves that the drop file reader was reached and that no name was asked for.
TEST(DoorConfig, OnlySlashLIsALocalLogon) {
  for (const char* parameter : {"/LOCAL", "5", "L"}) {
    SCOPED_TRACE(parameter);
    ConfigRun run;
    run.dir.Write("door.cfg", "GAP\r\nC:\\BBS\r\n");
    EXPECT_EQ(run.Read({"door.cfg", parameter}), 0);
    EXPECT_EQ(run.m.RowText(1), "\xFE ERROR: C:\\BBS\\DOOR.SYS not found!");
  }
}

TEST(DoorConfig, UpperCaseAndFileExists) {
  SimMachine m;
  ScratchDir dir;
  // Only a to z change. The bytes 82h and 94h stay as they are, and so does the brace, which is
  // the character right after z.
  EXPECT_EQ(UpperCase("gap c:\\bbs \x82\x94 z{"), "GAP C:\\BBS \x82\x94 Z{");
  EXPECT_EQ(UpperCase(" a "), " A ");
  dir.Write("Door.Sys", "x");
  // The file was written as Door.Sys, so both spellings match only if letter case is ignored. An
  // empty name counts as no file.
  EXPECT_TRUE(FileExists("DOOR.SYS"));
  EXPECT_TRUE(FileExists("door.sys"));
  EXPECT_FALSE(FileExists("dorinfo1.def"));
  EXPECT_FALSE(FileExists(""));
}

}  // namespace
