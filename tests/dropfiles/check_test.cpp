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
  testing::internal::CaptureStdout();
  code = run.m.Run([] { RunCheck(); });
  return testing::internal::GetCapturedStdout();
}

void DropPcBoard(DropRun& run) {
  run.Drop("PCBOARD.SYS", Record(128)
                              .Put(9, "-1").Put(11, "Y").Put(18, "Local").Put16(23, 2)
                              .Put(84, "J\x9ARGEN M\x94LLER").Put16(109, 45).PutByte(111, 2).PutByte(125, '0')
                              .bytes);
  run.Drop("USERS", Record(400).bytes + Record(400).Put(25, "K\x94LN").Put(61, "0221-555").PutByte(107, 20).bytes);
}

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
    run.m.SetParams({"door.cfg", "5"});
    if (std::string(t.keyword) == "PCB") {
      DropPcBoard(run);
    } else {
      run.Drop(t.file, Fixture(t.file));
    }
    int code = -1;
    const std::string json = CheckOutput(run, code);
    EXPECT_EQ(code, 0);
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
  EXPECT_EQ(pc::dos::GetExitProc(), nullptr);
  EXPECT_EQ(DoorState.LogonTime.Hour, 0);  // no logon took place
}

TEST(Check, FailuresAreTheStartUpMessages) {
  const struct {
    std::vector<std::string> params;
    const char* message;
  } cases[] = {
      {{}, "\xFE ERROR: Config file name not specified on command line!"},
      {{"none.cfg"}, "\xFE ERROR: Unable to open file 'none.cfg'!"},
      {{"door.cfg"}, "\xFE ERROR: C:\\BBS\\DOOR.SYS not found!"},
      {{"door.cfg", "/L", "x"}, nullptr},
      {{"door.cfg", "16"}, "\xFE ERROR: C:\\BBS\\DOOR.SYS not found!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.empty() ? "no parameters" : c.params[0]);
    DropRun run("GAP");
    run.m.sim.hasTerminal = false;
    run.m.SetParams(c.params);
    int code = -1;
    const std::string json = CheckOutput(run, code);
    EXPECT_EQ(code, 0);
    if (!c.message) {
      EXPECT_EQ(run.m.sim.beeps, 0);
      EXPECT_NE(json.find("\"UserName\": \"\""), std::string::npos);
      continue;
    }
    EXPECT_EQ(json, "");
    EXPECT_EQ(run.m.sim.beeps, 2);
    ASSERT_EQ(run.m.sim.diagnostics.size(), 1u);
    EXPECT_EQ(run.m.sim.diagnostics[0], c.message);
  }
}

TEST(Check, IrqOutOfRangeIsTheStartUpError) {
  DropRun run("GAP");
  run.Drop("DOOR.SYS", Fixture("DOOR.SYS"));
  run.m.SetParams({"door.cfg", "16"});
  int code = -1;
  EXPECT_EQ(CheckOutput(run, code), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.m.RowText(1), "\xFE ERROR: Invalid Nonstandard IRQ!");
}

// The program as a sysop runs it: no terminal, real files, JSON on standard output and
// the messages on standard error as UTF-8.
TEST(Check, TheProgram) {
  const std::string skrib = std::string(SKRIB_BINARY_DIR) + "/skrib";
  if (!std::filesystem::exists(skrib)) GTEST_SKIP() << "build the skrib program first";
  skribtest::ScratchDir dir;
  dir.Write("node1/door.sys", Fixture("DOOR.SYS"));
  dir.Write("door.cfg", "GAP\n" + dir.path() + "/node1\n\n\n");
  dir.Write("bad.cfg", "GAP\n" + dir.path() + "/node2\n\n\n");
  const auto run = [&](const std::string& args) {
    const std::string command = skrib + " --check " + args + " > out.txt 2> err.txt < /dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("door.cfg"), 0);
  const std::string out = dir.Read("out.txt");
  EXPECT_EQ(out.front(), '{');
  EXPECT_NE(out.find("\"UserName\": \"JOHN Q SMITH\",\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"DropFilePath\": \"" + dir.path() + "/node1\\\\\",\n"), std::string::npos) << out;
  EXPECT_EQ(dir.Read("err.txt"), "");

  EXPECT_EQ(run("bad.cfg"), 0);
  EXPECT_EQ(dir.Read("out.txt"), "");
  std::string upper = dir.path();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(dir.Read("err.txt"), "\u25A0 ERROR: " + upper + "/NODE2\\DOOR.SYS not found!\n");
}

}  // namespace

namespace {

TEST(Check, JsonTextsAreUtf8WithControlBytesEscaped) {
  skribtest::SimMachine m;
  DoorState.UserName = std::string("A\x01\x1F\x7F\xFE\xC4\"\\\r\n\0Z", 12);
  const std::string json = DoorStateJson();
  EXPECT_NE(json.find("\"UserName\": \"A\\u0001\\u001f\u2302\u25A0\u2500\\\"\\\\\\r\\n\\u0000Z\",\n"), std::string::npos)
      << json;
}

}  // namespace
