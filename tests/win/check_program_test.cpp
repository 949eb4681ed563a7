// skrib.exe --check as a sysop runs it on Windows: the DoorConfig file names Windows
// folders, the JSON goes to standard output and the messages to standard error as UTF-8
// text lines (CR LF); exit code 0 when the door could start, 1 when not, 2 for a wrong
// --drop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "sim_machine.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Fixture(const std::string& name) { return ReadAll(std::string(SKRIB_SOURCE_DIR) + "/tests/dropfiles/fixtures/" + name); }

int Check(const std::vector<std::string>& args) {
  skribtest::ChildStart start;
  start.argv = {skribtest::ChildProcess::BuiltProgram("skrib"), "--check"};
  start.argv.insert(start.argv.end(), args.begin(), args.end());
  start.outputFile = "out.txt";
  start.errorFile = "err.txt";
  skribtest::ChildProcess check;
  if (!check.Start(start)) return -2;
  return check.Wait(60);
}

TEST(CheckProgram, WindowsFoldersAndExitCodes) {
  skribtest::ScratchDir dir;
  const std::string here = dir.path();
  dir.Write("node1/door.sys", Fixture("DOOR.SYS"));
  dir.Write("door.cfg", "GAP\r\n" + here + "\\node1\r\n\r\n\r\n");
  dir.Write("bad.cfg", "GAP\r\n" + here + "\\node2\r\n\r\n\r\n");
  dir.Write("skribset.cfg", "9\r\n11\r\n13\r\n0\r\ntitle.ans\r\ntitle.asc\r\n");
  dir.Write("title.ans", "x");
  dir.Write("title.asc", "x");

  EXPECT_EQ(Check({"door.cfg"}), 0) << ReadAll("err.txt");
  const std::string out = ReadAll("out.txt");
  EXPECT_EQ(out.front(), '{');
  EXPECT_NE(out.find("\"UserName\": \"JOHN Q SMITH\",\r\n"), std::string::npos) << out;
  EXPECT_EQ(ReadAll("err.txt"), "");

  EXPECT_EQ(Check({"bad.cfg"}), 1);
  const std::string err = ReadAll("err.txt");
  EXPECT_NE(err.find("\xE2\x96\xA0 ERROR: "), std::string::npos) << err;
  EXPECT_NE(err.find("NODE2\\DOOR.SYS not found!\r\n"), std::string::npos) << err;
  EXPECT_NE(err.find("skrib: looked for door.sys (in any letter case) in " + here + "\\node2 (from line 2 of bad.cfg): "
                     "there is no such directory\r\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(ReadAll("out.txt"), "");

  // An empty line 2: the root directory of the current drive.
  dir.Write("short.cfg", "GAP\r\n");
  EXPECT_EQ(Check({"short.cfg"}), 1);
  EXPECT_EQ(ReadAll("err.txt"),
            "\xE2\x96\xA0 ERROR: \\DOOR.SYS not found!\r\nskrib: looked for door.sys (in any letter case) in \\ (from "
            "line 2 of short.cfg, which is empty: the root directory): no such file there\r\n");

  EXPECT_EQ(Check({"--drop", here + "\\node1\\DOOR.SYS"}), 0) << ReadAll("err.txt");
  EXPECT_NE(ReadAll("out.txt").find("\"UserName\": \"JOHN Q SMITH\",\r\n"), std::string::npos);

  EXPECT_EQ(Check({"--drop", "skribset.cfg"}), 2);
  EXPECT_NE(ReadAll("err.txt").find("skrib: --drop skribset.cfg: not a drop file's name"), std::string::npos)
      << ReadAll("err.txt");
}

}  // namespace
