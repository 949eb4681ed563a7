// skrib --check as Linux explains a failure (the file found in its letter case, paths
// with '/'), and the program itself run as a sysop runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/check.h"
#include "child_process.h"
#include "drop_test.h"

namespace {

using droptest::DropRun;
using droptest::Fixture;

// RunCheck on the simulated PC; what it wrote to standard output.
std::string CheckOutput(DropRun& run, int& code) {
  testing::internal::CaptureStdout();
  code = run.m.Run([] { RunCheck(); });
  return testing::internal::GetCapturedStdout();
}

// A drop file that is there but holds no valid drop file: the line names the file found.
TEST(Check, AFileFoundButNotReadableNamesItsLinuxPath) {
  DropRun run("GAP");
  run.Drop("Door.Sys", "COM1:\r\nfast\r\n");
  int code = -1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(CheckOutput(run, code), "");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_EQ(err, "skrib: looked for door.sys (in any letter case) in C:\\BBS (from line 2 of door.cfg): found " +
                     run.dir.path() + "/BBS/Door.Sys, which this door cannot read: it ends early, or a number in it is none\n");
}

// The program as a sysop runs it: no terminal, real files, JSON on standard output and
// the messages on standard error as UTF-8; exit code 0 when the door could start, 1 when not.
TEST(Check, TheProgram) {
  const std::string skrib = skribtest::ChildProcess::BuiltProgram("skrib");
  if (!std::filesystem::exists(skrib)) GTEST_SKIP() << "build the skrib program first";
  skribtest::ScratchDir dir;
  dir.Write("node1/door.sys", Fixture("DOOR.SYS"));
  dir.Write("node3/DORINFO3.DEF", Fixture("DORINFO1.DEF"));
  dir.Write("door.cfg", "GAP\n" + dir.path() + "/node1\n\n\n");
  dir.Write("bad.cfg", "GAP\n" + dir.path() + "/node2\n\n\n");
  dir.Write("short.cfg", "GAP\n");
  dir.Write("skribset.cfg", "9\n11\n13\n0\ntitle.ans\ntitle.asc\n");
  dir.Write("title.ans", "x");
  dir.Write("title.asc", "x");
  const auto run = [&](const std::string& args) {
    skribtest::ChildStart start;
    start.argv = {skrib, "--check"};
    std::istringstream words(args);
    for (std::string w; words >> w;) start.argv.push_back(w);
    start.outputFile = "out.txt";
    start.errorFile = "err.txt";
    skribtest::ChildProcess check;
    if (!check.Start(start)) return -2;
    return check.Wait(60);
  };
  std::string upper = dir.path();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_EQ(run("door.cfg"), 0);
  const std::string out = dir.Read("out.txt");
  EXPECT_EQ(out.front(), '{');
  EXPECT_NE(out.find("\"UserName\": \"JOHN Q SMITH\",\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\"DropFilePath\": \"" + dir.path() + "/node1\\\\\",\n"), std::string::npos) << out;
  EXPECT_EQ(dir.Read("err.txt"), "");

  const struct {
    std::string args;
    int code;
    std::string err;  // standard error, whole
    std::string userName;  // in the JSON, when it succeeds
  } cases[] = {
      {"bad.cfg", 1,
       "\u25A0 ERROR: " + upper + "/NODE2\\DOOR.SYS not found!\nskrib: looked for door.sys (in any letter case) in " +
           dir.path() + "/node2 (from line 2 of bad.cfg): there is no such directory\n", ""},
      {"short.cfg", 1,
       "\u25A0 ERROR: \\DOOR.SYS not found!\nskrib: looked for door.sys (in any letter case) in / (from line 2 of "
       "short.cfg, which is empty: the root directory): no such file there\n", ""},
      {"--drop " + dir.path() + "/node1/DOOR.SYS", 0, "", "JOHN Q SMITH"},
      {"--drop node3/dorinfo3.def", 0, "", "JOHN SMITH"},
      {"--drop node1 bad.cfg", 0, "", "JOHN Q SMITH"},
      {"--drop node1/door32.sys", 1,
       "\u25A0 ERROR: NODE1\\DOOR32.SYS not found!\nskrib: looked for door32.sys (in any letter case) in node1 (from "
       "--drop node1/door32.sys): no such file there\n", ""},
      {"--drop node1", 1,
       "\u25A0 ERROR: Config file name not specified on command line!\nskrib: --drop node1 is a directory (or no drop "
       "file's name), so the BBS type must come from line 1 of a DoorConfig file: name one, or give --drop the drop "
       "file itself\n", ""},
      {"--drop skribset.cfg", 2,
       "skrib: --drop skribset.cfg: not a drop file's name (DOOR.SYS, DOOR32.SYS, DORINFO1.DEF or DORINFOn.DEF, "
       "CALLINFO.BBS, SFDOORS.DAT, PCBOARD.SYS, CHAIN.TXT, TRIBBS.SYS) nor a directory\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args), c.code);
    EXPECT_EQ(dir.Read("err.txt"), c.err);
    const std::string json = dir.Read("out.txt");
    if (c.userName.empty()) {
      EXPECT_EQ(json, "");
    } else {
      EXPECT_NE(json.find("\"UserName\": \"" + c.userName + "\",\n"), std::string::npos) << json;
    }
  }
}

}  // namespace
