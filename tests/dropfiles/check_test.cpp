// skrib --check: the door state as JSON for each BBS type, and the program itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/check.h"
#include "door/state/door_state.h"
#include "drop_test.h"
#include "pc/dos.h"

namespace {

using droptest::DropRun;
using droptest::Fixture;
using droptest::Record;

// RunCheck on the simulated PC; what it wrote to standard output.
std::string CheckOutput(DropRun& run, int& code) {
  // The capture has to start before the run and be fetched after it, or the JSON would land in the
  // test log. GoogleTest allows one capture per stream at a time, so a caller that also wants
  // standard error opens that capture itself around this call.
  testing::internal::CaptureStdout();
  // The exit code goes out through the reference, so callers look at code in a statement after the
  // one that calls this.
  code = run.m.Run([] { RunCheck(); });
  return testing::internal::GetCapturedStdout();
}

// PCB needs two files, so they are built here as binary records. The texts are code page 437
// bytes, which the JSON must turn into UTF-8. A hex escape runs on while hex digits follow, so the
// letter after each one here must not be A to F.
void DropPcBoard(DropRun& run) {
  run.Drop("PCBOARD.SYS", Record(128)
                              .Put(9, "-1").Put(11, "Y").Put(18, "Local").Put16(23, 2)
                              .Put(84, "J\x9ARGEN M\x94LLER").Put16(109, 45).PutByte(111, 2).PutByte(125, '0')
                              .bytes);
  // The first 400-byte record is filler; the caller's data sits in the second, which starts at
  // byte 400.
  run.Drop("USERS", Record(400).bytes + Record(400).Put(25, "K\x94LN").Put(61, "0221-555").PutByte(107, 20).bytes);
}

// The whole JSON is compared with a stored file, so a changed field, a new field or a different
// layout fails here until the expected files are updated too.
TEST(Check, EachBbsTypeGivesItsJson) {
  const struct {
    const char* keyword;
    const char* file;
  } types[] = {{"GAP", "DOOR.SYS"},   {"RBBS", "DORINFO1.DEF"}, {"WC", "CALLINFO.BBS"}, {"SF", "SFDOORS.DAT"},
               {"PCB", "PCBOARD.SYS"}, {"TRIBBS", "TRIBBS.SYS"}, {"WWIV", "CHAIN.TXT"}};
  for (const auto& t : types) {
    SCOPED_TRACE(t.keyword);
    DropRun run(t.keyword);
    run.dir.Write("door.cfg", std::string(t.keyword) + "\r\nC:\\BBS\r\nline \"three\"\r\n\\four\t\r\n19200\r\n");
    // The second parameter is the port's IRQ, here one inside the valid range of 0 to 15.
    run.m.SetParams({"door.cfg", "5"});
    if (std::string(t.keyword) == "PCB") {
      DropPcBoard(run);
    } else {
      run.Drop(t.file, Fixture(t.file));
    }
    int code = -1;
    const std::string json = CheckOutput(run, code);
    EXPECT_EQ(code, 0);
    // A start-up error beeps twice, so zero beeps shows that none was raised; row 1 would hold its
    // text and is printed if this fails.
    EXPECT_EQ(run.m.sim.beeps, 0) << run.m.RowText(1);
    EXPECT_EQ(json, Fixture(std::string("expected/") + t.file + ".json"));
  }
}

TEST(Check, OpensNoPortAndLeavesTheScreen) {
  DropRun run("GAP");
  run.Drop("DOOR.SYS", Fixture("DOOR.SYS"));
  int code = -1;
  CheckOutput(run, code);
  EXPECT_EQ(code, 0);
  // A null exit procedure shows that the check hooked nothing to be undone at program end.
  EXPECT_EQ(pc::dos::GetExitProc(), nullptr);
  EXPECT_EQ(DoorState.LogonTime.Hour, 0);  // no logon took place
}

// The root directory as the explanation names it: the current drive's on Windows.
#ifdef _WIN32
constexpr char kRoot[] = "\\";
#else
// The door's own message keeps the backslash on every system, as in \DOOR.SYS, so this constant
// serves the skrib line alone.
constexpr char kRoot[] = "/";
#endif

// A failure: the door's own message, then one line of what was looked for as Linux sees
// it, and exit code 1 (the door itself would end with 0).
TEST(Check, FailuresAreTheStartUpMessagesAndALinuxLine) {
  // A null config keeps the door.cfg that DropRun supplies, which points to C:\BBS. The @ stands
  // for the scratch directory, whose path is not known until the run exists. The last row gives a
  // bad IRQ as well, and still the missing drop file is what gets reported.
  const struct {
    std::vector<std::string> params;
    const char* config;  // door.cfg, when not null
    const char* message;
    std::string linuxLine;
  } cases[] = {
      {{}, nullptr, "\xFE ERROR: Config file name not specified on command line!",
       "skrib: no DoorConfig file named: give one (skrib [options] DOORCONFIG), or --drop with the drop file itself"},
      {{"none.cfg"}, nullptr, "\xFE ERROR: Unable to open file 'none.cfg'!",
       "skrib: looked for the DoorConfig file none.cfg (in any letter case) from @: no such file"},
      {{"door.cfg"}, nullptr, "\xFE ERROR: C:\\BBS\\DOOR.SYS not found!",
       "skrib: looked for door.sys (in any letter case) in C:\\BBS (from line 2 of door.cfg): no such file there"},
      {{"door.cfg"}, "GAP\r\nC:\\BBS\\NODE7\r\n", "\xFE ERROR: C:\\BBS\\NODE7\\DOOR.SYS not found!",
       "skrib: looked for door.sys (in any letter case) in C:\\BBS\\NODE7 (from line 2 of door.cfg): there is no such "
       "directory"},
      {{"door.cfg"}, "GAP\r\n", "\xFE ERROR: \\DOOR.SYS not found!",
       std::string("skrib: looked for door.sys (in any letter case) in ") + kRoot +
           " (from line 2 of door.cfg, which is empty: the root directory): no such file there"},
      {{"door.cfg"}, "WILDCAT\r\nC:\\BBS\r\n", "\xFE Error in configuration--invalid BBS type 'WILDCAT'!",
       "skrib: line 1 of door.cfg names no BBS type: GAP, PCB, SF, RBBS, WC, TRIBBS, WWIV or DOOR32"},
      {{"door.cfg"}, "GAP\r\nC:\\BBS\r\n\r\n\r\nfast\r\n", "\xFE Error in configuration file 'door.cfg'!",
       "skrib: door.cfg cannot be read as a DoorConfig file: line 5, the locked rate, must be a number or empty"},
      {{"door.cfg", "16"}, nullptr, "\xFE ERROR: C:\\BBS\\DOOR.SYS not found!",
       "skrib: looked for door.sys (in any letter case) in C:\\BBS (from line 2 of door.cfg): no such file there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    DropRun run("GAP");
    // Dropping any file creates C:\BBS, so the rows that look there get "no such file there",
    // while NODE7 gets "there is no such directory".
    run.Drop("notes.txt", "C:\\BBS is there, its drop file is not");
    if (c.config) run.dir.Write("door.cfg", c.config);
    // Without a terminal the door's message goes to the diagnostics list, not to the screen, and
    // is checked there below.
    run.m.sim.hasTerminal = false;
    run.m.SetParams(c.params);
    int code = -1;
    testing::internal::CaptureStderr();
    const std::string json = CheckOutput(run, code);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(json, "");
    EXPECT_EQ(run.m.sim.beeps, 2);
    // This must be an ASSERT, since the next line indexes the list and an empty one would be read
    // out of bounds.
    ASSERT_EQ(run.m.sim.diagnostics.size(), 1u);
    EXPECT_EQ(run.m.sim.diagnostics[0], c.message);
    // The table is const, so the @ is replaced in a copy; a row holds one @ at most.
    std::string line = c.linuxLine;
    if (const size_t at = line.find('@'); at != std::string::npos) line.replace(at, 1, run.dir.path());
    EXPECT_EQ(err, line + "\n");
  }
}

// No drop file is written, there is no terminal and no key is typed, yet the check succeeds: with
// /L it neither looks for a drop file nor asks for the name.
TEST(Check, ALocalLogonCheckSucceedsWithAnEmptyName) {
  DropRun run("GAP");
  run.m.sim.hasTerminal = false;
  run.m.SetParams({"door.cfg", "/L", "x"});
  int code = -1;
  const std::string json = CheckOutput(run, code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.m.sim.beeps, 0);
  EXPECT_NE(json.find("\"UserName\": \"\""), std::string::npos);
}

// The drop file must be present, or its absence would be reported ahead of the IRQ. 16 is the
// first value past the range. With a terminal the door's message is on row 1, and standard error
// holds the skrib line alone.
TEST(Check, IrqOutOfRangeIsTheStartUpError) {
  DropRun run("GAP");
  run.Drop("DOOR.SYS", Fixture("DOOR.SYS"));
  run.m.SetParams({"door.cfg", "16"});
  int code = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CheckOutput(run, code), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "skrib: parameter 2 ('16') is neither /L nor the port's IRQ, 0 to 15\n");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(run.m.RowText(1), "\xFE ERROR: Invalid Nonstandard IRQ!");
}

// The board in the current directory: settings or titles missing are warnings; settings
// that cannot be read fail, since the door would stop before its title.
TEST(Check, WarnsAboutTheBoardWithoutFailing) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> files;
    int code;
    std::vector<std::string> lines;  // on standard error, @ for the directory
  } cases[] = {
      {"a whole board", {{"skribset.cfg", "9\r\n11\r\n13\r\n0\r\nart.ans\r\nart.asc\r\n"}, {"ART.ANS", "x"}, {"art.asc", "x"}}, 0, {}},
      {"no settings, default titles there", {{"title.ans", "x"}, {"TITLE.ASC", "x"}}, 0,
       {"skrib: warning: no skribset.cfg in @: the board takes its default settings"}},
      {"no settings, no titles", {}, 0,
       {"skrib: warning: no skribset.cfg in @: the board takes its default settings",
        "skrib: warning: title.ans (the ANSI title) is not in @: callers see no title",
        "skrib: warning: title.asc (the plain title) is not in @: callers see no title"}},
      {"a title the settings name is missing", {{"skribset.cfg", "9\r\n11\r\n13\r\n0\r\nart.ans\r\nart.asc\r\n"}, {"art.asc", "x"}}, 0,
       {"skrib: warning: art.ans (the ANSI title, named in skribset.cfg) is not in @: callers see no title"}},
      {"settings that cannot be read", {{"skribset.cfg", "blue\r\n"}}, 1,
       {"skrib: skribset.cfg in @ cannot be read (Invalid numeric format): the door would stop with run-time error 106"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DropRun run("GAP");
    run.Drop("DOOR.SYS", Fixture("DOOR.SYS"));
    // These go into the scratch directory itself, the current directory of the run, and not into
    // BBS, where Drop puts its files.
    for (const auto& [name, bytes] : c.files) run.dir.Write(name, bytes);
    int code = -1;
    testing::internal::CaptureStderr();
    const std::string json = CheckOutput(run, code);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code);
    // A warning leaves the JSON in place; it is empty exactly when the code is not 0.
    EXPECT_EQ(json.empty(), c.code != 0);
    std::string expected;
    for (std::string line : c.lines) {
      for (size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, run.dir.path());
      // The lines are joined in table order and compared whole, so the order of the warnings
      // counts and an extra one fails.
      expected += line + "\n";
    }
    EXPECT_EQ(err, expected);
  }
}

}  // namespace

namespace {

TEST(Check, JsonTextsAreUtf8WithControlBytesEscaped) {
  skribtest::SimMachine m;
  // The length is needed because the text holds a zero byte: without it the string would stop
  // after 10 characters and lose the zero and the Z.
  DoorState.UserName = std::string("A\x01\x1F\x7F\xFE\xC4\"\\\r\n\0Z", 12);
  const std::string json = DoorStateJson();
  EXPECT_NE(json.find("\"UserName\": \"A\\u0001\\u001f\u2302\u25A0\u2500\\\"\\\\\\r\\n\\u0000Z\",\n"), std::string::npos)
      << json;
}

}  // namespace
