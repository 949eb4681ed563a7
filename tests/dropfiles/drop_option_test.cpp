// --drop PATH: the drop file or its directory from the command line, with or without a
// DoorConfig file.
#include <gtest/gtest.h>

#include "app/check.h"
#include "door/config/door_config.h"
#include "door/config/drop_option.h"
#include "door/state/door_state.h"
#include "drop_test.h"

namespace {

using droptest::DropRun;
using droptest::Fixture;
using droptest::Record;

// The caller is described in two files: the fixed-length PCBOARD.SYS record and a USERS file whose
// second 400-byte record holds the city.
void DropPcBoard(const DropRun& run, const std::string& name = "PCBOARD.SYS") {
  run.Drop(name, Record(128).Put(9, "-1").Put(11, "Y").Put(18, "Local").Put16(23, 2).Put(84, "JANE ROE")
                     .Put16(109, 45).PutByte(111, 2).PutByte(125, '0').bytes);
  run.Drop("USERS", Record(400).bytes + Record(400).Put(25, "Bonn").PutByte(107, 20).bytes);
}

// ReadDoorConfig with `drop` as the --drop of the run.
int ReadWithDrop(DropRun& run, const std::string& drop) {
  DropOption option;
  std::string error;
  // The function returns a value, so GoogleTest's ASSERT macros cannot be used in it; a path that
  // is refused is noted and the run goes on.
  EXPECT_TRUE(ParseDropOption(drop, option, error)) << error;
  return run.m.Run([&] {
    // ReadDoorConfig takes no parameters, so the option has to be stored before it is called.
    SetDropOption(option);
    ReadDoorConfig();
  });
}

// The path is split without asking whether the drop file exists. A last part that is a drop file's
// name becomes the file name and sets the type; otherwise the whole path is the directory, with no
// type, unless it names an existing file, which is refused.
TEST(DropOption, PathIsTakenApart) {
  const struct {
    const char* path;
    bool ok;
    // A closing separator is dropped, as in BBS/, except where it is the root itself; a bare file
    // name gets "." as its directory.
    const char* directory;
    // The letter case stays as typed, though the name is recognised in any case.
    const char* fileName;
    const char* bbsType;
  } cases[] = {
      {"BBS", true, "BBS", "", nullptr},
      {"BBS/", true, "BBS", "", nullptr},
      {"BBS/node9", true, "BBS/node9", "", nullptr},  // not there: the reader says so
      {"BBS/door.sys", true, "BBS", "door.sys", "GAP"},
      {"BBS/DOOR32.SYS", true, "BBS", "DOOR32.SYS", "DOOR32"},
      {"BBS/DorInfo1.Def", true, "BBS", "DorInfo1.Def", "RBBS"},
      {"BBS/DORINFO12.DEF", true, "BBS", "DORINFO12.DEF", "RBBS"},
      {"BBS/callinfo.bbs", true, "BBS", "callinfo.bbs", "WC"},
      {"BBS/SFDoors.dat", true, "BBS", "SFDoors.dat", "SF"},
      {"BBS/pcboard.SYS", true, "BBS", "pcboard.SYS", "PCB"},
      {"BBS/chain.txt", true, "BBS", "chain.txt", "WWIV"},
      {"BBS/TRIBBS.SYS", true, "BBS", "TRIBBS.SYS", "TRIBBS"},
      {"door.sys", true, ".", "door.sys", "GAP"},
      {"/door32.sys", true, "/", "door32.sys", "DOOR32"},
      {"BBS/dorinfo.def", true, "BBS/dorinfo.def", "", nullptr},   // no node number: no drop file's name
      {"BBS/DORINFOA.DEF", true, "BBS/DORINFOA.DEF", "", nullptr},
      {"BBS/notes.txt", false, "", "", nullptr},                     // a file, but no drop file
#ifdef _WIN32  // Windows' own separators and drives
      {"BBS\\door32.sys", true, "BBS", "door32.sys", "DOOR32"},
      {"BBS\\node9\\", true, "BBS\\node9", "", nullptr},
      {"C:\\BBS\\NODE1\\DOOR.SYS", true, "C:\\BBS\\NODE1", "DOOR.SYS", "GAP"},
      {"C:\\DOOR32.SYS", true, "C:\\", "DOOR32.SYS", "DOOR32"},
      {"C:door32.sys", true, "C:", "door32.sys", "DOOR32"},
      {"\\door.sys", true, "\\", "door.sys", "GAP"},
#else  // beside chain.txt: on Windows one name, whatever its letter case
      {"BBS/CHAIN.TXT", true, "BBS/CHAIN.TXT", "", nullptr},         // a directory of that name
#endif
      {"", false, "", "", nullptr},
  };
  DropRun run("GAP");
  // This file has to exist, or BBS/notes.txt would pass as a directory that is not there yet, like
  // BBS/node9.
  run.Drop("notes.txt", "x");
#ifndef _WIN32
  // Writing a file inside it creates a directory called CHAIN.TXT: an existing directory counts as
  // one even under a drop file's name, while chain.txt in small letters beside it is still the
  // drop file.
  run.dir.Write("BBS/CHAIN.TXT/keep", "x");
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    DropOption drop;
    std::string error;
    ASSERT_EQ(ParseDropOption(c.path, drop, error), c.ok) << error;
    if (!c.ok) {
      // A refused path must come with a reason for the user; the fields of the option are not
      // looked at then.
      EXPECT_NE(error, "");
      continue;
    }
    EXPECT_TRUE(drop.given);
    EXPECT_EQ(drop.directory, c.directory);
    EXPECT_EQ(drop.fileName, c.fileName);
    // A null type is compared as empty text, so the rows for directories can leave it null.
    EXPECT_STREQ(drop.bbsType ? drop.bbsType : "", c.bbsType ? c.bbsType : "");
  }
}

// Each drop file named by --drop alone gives the door state that a DoorConfig file of its
// type gives (lines 3 to 5 empty: no locked rate).
TEST(DropOption, EachFileNameWithoutADoorConfigReadsAsItsType) {
  const struct {
    const char* keyword;
    const char* fixture;
    const char* given;  // the name on the command line, in some case
  } types[] = {
      {"GAP", "DOOR.SYS", "door.sys"},         {"DOOR32", "DOOR32.SYS", "Door32.Sys"},
      {"RBBS", "DORINFO1.DEF", "dorinfo1.def"}, {"WC", "CALLINFO.BBS", "CallInfo.BBS"},
      {"SF", "SFDOORS.DAT", "sfdoors.dat"},    {"PCB", "PCBOARD.SYS", "PCBoard.Sys"},
      {"WWIV", "CHAIN.TXT", "chain.txt"},      {"TRIBBS", "TRIBBS.SYS", "tribbs.sys"},
  };
  // Each type is read twice, first through door.cfg and then by --drop alone, and the two door
  // states must match as JSON.
  for (const auto& t : types) {
    SCOPED_TRACE(t.given);
    std::string viaConfig;
    {
      // The inner block ends the first run before the second begins, as both work on the one
      // global DoorState; its JSON is kept as text for the comparison.
      DropRun run(t.keyword);
      run.dir.Write("door.cfg", std::string(t.keyword) + "\r\nBBS\r\n");
      if (std::string(t.keyword) == "PCB") DropPcBoard(run); else run.Drop(t.fixture, Fixture(t.fixture));
      EXPECT_EQ(run.Read(), 0);
      ASSERT_FALSE(run.Failed()) << run.Message();
      viaConfig = DoorStateJson();
    }
    DropRun run(t.keyword);
    // Without parameters no DoorConfig file is named, so the type can come from the drop file's
    // name alone.
    run.m.SetParams({});
    if (std::string(t.keyword) == "PCB") DropPcBoard(run); else run.Drop(t.fixture, Fixture(t.fixture));
    EXPECT_EQ(ReadWithDrop(run, std::string("BBS/") + t.given), 0);
    ASSERT_FALSE(run.Failed()) << run.Message();
    EXPECT_EQ(DoorStateJson(), viaConfig);
    EXPECT_EQ(DoorState.LockedRate, 0);
    // A locked rate would be announced on row 1, so an empty row shows that none was taken.
    EXPECT_EQ(run.m.RowText(1), "") << "no locked-rate line";
  }
}

TEST(DropOption, WithADoorConfigItTakesTheDirectoryAndTheFilesType) {
  DropRun run("RBBS");
  run.dir.Write("door.cfg", "RBBS\r\nC:\\ELSEWHERE\r\nthree\r\nfour\r\n19200\r\n");
  run.Drop("DOOR.SYS", Fixture("DOOR.SYS"));
  EXPECT_EQ(ReadWithDrop(run, "BBS/DOOR.SYS"), 0);
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.UserName, "JOHN Q SMITH");  // DOOR.SYS, though line 1 says RBBS
  // The directory is kept as given on the command line, with a backslash added at the end.
  EXPECT_EQ(DoorState.DropFilePath, "BBS\\");
  EXPECT_EQ(DoorState.ConfigLine3, "three");
  EXPECT_EQ(DoorState.ConfigLine4, "four");
  EXPECT_EQ(DoorState.LockedRate, 19200);
  EXPECT_EQ(run.m.RowText(1), "\xFE Serial port locked at: 19200");
}

TEST(DropOption, ADirectoryReplacesLineTwoOnly) {
  DropRun run("GAP");
  run.dir.Write("door.cfg", "GAP\r\nC:\\ELSEWHERE\r\n\r\n\r\n2400\r\n");
  run.Drop("DOOR.SYS", Fixture("DOOR.SYS"));
  EXPECT_EQ(ReadWithDrop(run, "BBS"), 0);
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.UserName, "JOHN Q SMITH");
  EXPECT_EQ(DoorState.DropFilePath, "BBS\\");
  EXPECT_EQ(DoorState.LockedRate, 2400);

  // Without a DoorConfig file a directory says nothing of the BBS type.
  DropRun bare("GAP");
  // With no DoorConfig file the type has no source at all, so the start-up error follows although
  // DOOR.SYS is lying in the directory.
  bare.m.SetParams({});
  bare.Drop("DOOR.SYS", Fixture("DOOR.SYS"));
  EXPECT_EQ(ReadWithDrop(bare, "BBS"), 0);
  EXPECT_EQ(bare.m.sim.beeps, 2);
  EXPECT_EQ(bare.Message(), "\xFE ERROR: Config file name not specified on command line!");
}

TEST(DropOption, ALocalLogonIgnoresIt) {
  DropRun run("GAP");
  run.m.SetParams({"door.cfg", "/L"});
  // The name is typed ahead because the local logon asks for it during the read. No door32.sys
  // exists here, so any attempt to follow --drop would show as an error instead of this name.
  run.m.sim.TypeKeys("Sysop\r");
  EXPECT_EQ(ReadWithDrop(run, "BBS/door32.sys"), 0);
  EXPECT_EQ(DoorState.UserName, "Sysop");
  EXPECT_EQ(DoorState.BaudRate, 0);
}

// A node's own DORINFOn.DEF is read as named, beside another node's DORINFO1.DEF, and the
// messages name it.
TEST(DropOption, DorInfoOfANodeIsReadAsThatFile) {
  const std::string node2 = droptest::WithLines(Fixture("DORINFO1.DEF"), {{7, "NODE"}, {8, "TWO"}});
  {
    DropRun run("RBBS");
    run.m.SetParams({});
    run.Drop("DORINFO1.DEF", Fixture("DORINFO1.DEF"));
    run.Drop("dorinfo2.def", node2);
    EXPECT_EQ(ReadWithDrop(run, "BBS/DORINFO2.DEF"), 0);
    ASSERT_FALSE(run.Failed()) << run.Message();
    EXPECT_EQ(DoorState.UserName, "NODE TWO");
  }
  {
    DropRun run("RBBS");
    run.m.SetParams({});
    run.Drop("DORINFO1.DEF", Fixture("DORINFO1.DEF"));
    // Node 3 has no file while DORINFO1.DEF is there. The reader must report the missing one and
    // not fall back, or the door would greet another node's caller.
    EXPECT_EQ(ReadWithDrop(run, "BBS/dorinfo3.def"), 0);
    EXPECT_EQ(run.Message(), "\xFE ERROR: BBS\\DORINFO3.DEF not found!");
  }
  {
    DropRun run("RBBS");
    run.m.SetParams({});
    run.Drop("DORINFO4.DEF", droptest::WithLines(Fixture("DORINFO1.DEF"), {{11, "high"}}));
    EXPECT_EQ(ReadWithDrop(run, "BBS/DORINFO4.DEF"), 0);
    EXPECT_EQ(run.Message(), "\xFE ERROR reading from file: BBS\\DORINFO4.DEF");
  }
}

TEST(DropOption, AMissingFileIsTheReadersMessage) {
  // Each row expects the name in capitals whatever was typed, after the directory as given and a
  // backslash.
  const struct {
    const char* given;
    const char* message;
  } cases[] = {
      {"BBS/door32.sys", "\xFE ERROR: BBS\\DOOR32.SYS not found!"},
      {"BBS/PCBOARD.SYS", "\xFE ERROR: BBS\\PCBOARD.SYS not found!"},
      {"BBS/Chain.Txt", "\xFE ERROR: BBS\\CHAIN.TXT not found!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    DropRun run("GAP");
    run.m.SetParams({});
    // A good DOOR.SYS lies in the same directory, so the test also shows that the reader does not
    // turn to another type's file when the named one is missing.
    run.Drop("DOOR.SYS", Fixture("DOOR.SYS"));
    EXPECT_EQ(ReadWithDrop(run, c.given), 0);
    EXPECT_EQ(run.m.sim.beeps, 2);
    EXPECT_EQ(run.Message(), c.message);
  }
}

}  // namespace
