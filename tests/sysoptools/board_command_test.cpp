// skrib-sysop board list | delete N | clear, run as the program it is: what it shows, what
// it leaves in the data file, and what it does beside nodes saving at the same moment.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/board_files.h"
#include "child_process.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;

struct Result {
  int code = -1;
  std::string out, err;
};

std::string FileBytes(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The tool with `args` (after "board" and the rest split at blanks; `dir`, when given, last
// as one argument), run in the current directory: its output and errors apart. On Windows
// its lines end in CR LF, as text does there; here they are read as lines.
Result Sysop(const std::string& args, const std::string& dir = "") {
  skribtest::ChildStart start;
  start.argv = {skribtest::ChildProcess::BuiltProgram("skrib-sysop")};
  std::istringstream words(args);
  for (std::string w; words >> w;) start.argv.push_back(w);
  if (!dir.empty()) start.argv.push_back(dir);
  start.outputFile = "sysop.out";
  start.errorFile = "sysop.err";
  Result r;
  skribtest::ChildProcess tool;
  if (!tool.Start(start)) return r;
  r.code = tool.Wait(60);
  r.out = FileBytes("sysop.out");
  r.err = FileBytes("sysop.err");
  std::remove("sysop.out");
  std::remove("sysop.err");
#ifdef _WIN32
  for (std::string* text : {&r.out, &r.err})
    for (size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
#endif
  return r;
}

std::string Board(std::initializer_list<const char*> lines) {
  std::string bytes;
  for (const char* l : lines) bytes.append(l).append("\r\n");
  return bytes;
}

TEST(BoardCommand, WhatEachCommandShowsAndLeaves) {
  const std::string three = Board({"first text", "Ann", "second text", "Bob", "third text", "Cy"});
  struct Case {
    const char* name;
    bool boardThere;
    std::string board;   // the data file before
    std::string args;    // after "board"
    int code;
    std::string out;     // standard output, exactly
    std::string err;     // a part of standard error
    bool boardThereAfter;
    std::string after;   // the data file after
  } cases[] = {
      {"list", true, three, "list", 0,
       "  1  first text\n     Ann\n  2  second text\n     Bob\n  3  third text\n     Cy\n", "", true, three},
      {"list, control bytes escaped", true, Board({"a\x1b[2Jb\x07", "N\x9b"}), "list", 0,
       "  1  a\\x1B[2Jb\\x07\n     N\xC2\xA2\n", "", true, Board({"a\x1b[2Jb\x07", "N\x9b"})},
      {"list, odd last line", true, "t1\r\nn1\r\nt2\r\n", "list", 0, "  1  t1\n     n1\n  2  t2\n     \n", "", true,
       "t1\r\nn1\r\nt2\r\n"},
      {"list, no board", false, "", "list", 0, "there is no board yet (no Skrib.dat)\n", "", false, ""},
      {"list, empty board", true, "", "list", 0, "the board is empty\n", "", true, ""},
      {"delete the middle one", true, three, "delete 2", 0, "deleted:\n  2  second text\n     Bob\n", "", true,
       Board({"first text", "Ann", "third text", "Cy"})},
      {"delete the last one", true, three, "delete 3", 0, "deleted:\n  3  third text\n     Cy\n", "", true,
       Board({"first text", "Ann", "second text", "Bob"})},
      {"delete past the end", true, three, "delete 4", 1, "", "there is no entry 4: the board holds 3 entries", true,
       three},
      {"delete 0", true, three, "delete 0", 2, "", "not an entry number", true, three},
      {"delete a word", true, three, "delete two", 2, "", "not an entry number", true, three},
      {"delete a negative", true, three, "delete -1", 2, "", "not an entry number", true, three},
      {"delete from no board", false, "", "delete 1", 1, "", "holds 0 entries", false, ""},
      {"clear", true, three, "clear", 0, "cleared: 3 entries removed\n", "", true, ""},
      {"clear an empty board", true, "", "clear", 0, "cleared: 0 entries removed\n", "", true, ""},
      {"clear no board: none is made", false, "", "clear", 0, "cleared: 0 entries removed\n", "", false, ""},
      {"no such command", true, three, "shred", 2, "", "usage:", true, three},
      {"a stray argument", true, three, "list . extra", 2, "", "usage:", true, three},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.boardThere) dir.Write("Skrib.dat", c.board);
    const Result r = Sysop("board " + c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(dir.Exists("Skrib.dat"), c.boardThereAfter);
    if (c.boardThereAfter) {
      EXPECT_EQ(dir.Read("Skrib.dat"), c.after);
    }
    EXPECT_FALSE(dir.Exists("skrib.new")) << "the new board was left beside the old";
  }
}

TEST(BoardCommand, TheBoardDirectoryIsTheLastArgument) {
  ScratchDir here;
  std::filesystem::create_directory("node board");  // a blank in the name: one argument all the same
  here.Write("node board/Skrib.dat", Board({"over there", "Dee"}));
  const Result listed = Sysop("board list", "node board");
  EXPECT_EQ(listed.code, 0);
  EXPECT_EQ(listed.out, "  1  over there\n     Dee\n");
  const Result missing = Sysop("board list no-such-dir");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("'no-such-dir'"), std::string::npos) << missing.err;
  EXPECT_EQ(Sysop("board delete 1", "node board").code, 0);
  EXPECT_EQ(here.Read("node board/Skrib.dat"), "");
}

// --- Beside nodes that save ---------------------------------------------------------------

constexpr int kSavers = 4, kSaves = 25, kSeeded = 40, kDeletes = 20;

std::string Seeded(int i) { return "seed " + std::to_string(i); }

// The data file's entries, checked as whole CR LF lines, two to an entry.
bool Entries(const std::string& bytes, std::vector<std::pair<std::string, std::string>>& entries) {
  entries.clear();
  size_t at = 0;
  std::vector<std::string> lines;
  while (at < bytes.size()) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return false;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() % 2) return false;
  for (size_t i = 0; i < lines.size(); i += 2) entries.emplace_back(lines[i], lines[i + 1]);
  return true;
}

// Saved entries read "p<k> s<i>" by "node <k>"; seeded ones "seed <i>" by "sysop". Each
// entry is one of these, none twice, each saver's in the order saved. The savers' entries
// by saver come back in `bySaver`.
std::string Check(const std::vector<std::pair<std::string, std::string>>& entries,
                  std::map<int, std::vector<int>>& bySaver, std::vector<int>& seeds) {
  static const std::regex saved("p([0-9]+) s([0-9]+)"), seed("seed ([0-9]+)");
  bySaver.clear();
  seeds.clear();
  for (const auto& [text, name] : entries) {
    std::smatch m;
    if (std::regex_match(text, m, saved) && name == "node " + m[1].str()) {
      auto& mine = bySaver[std::stoi(m[1])];
      const int s = std::stoi(m[2]);
      if (!mine.empty() && mine.back() >= s) return "out of order or doubled: " + text;
      mine.push_back(s);
    } else if (std::regex_match(text, m, seed) && name == "sysop") {
      seeds.push_back(std::stoi(m[1]));
    } else {
      return "a torn or strange entry: " + text + " / " + name;
    }
  }
  return "";
}

// A node's saves, as node <first>, the number second, two milliseconds apart.
SKRIB_CHILD_ROLE(SavingNode) {
  const int p = std::stoi(args.at(0)), saves = std::stoi(args.at(1));
  for (int i = 0; i < saves; ++i) {
    SkribEntry e;
    e.Text = "p" + std::to_string(p) + " s" + std::to_string(i);
    e.Name = "node " + std::to_string(p);
    int countBefore = 0;
    if (AppendEntry(e, countBefore) != 0) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return 0;
}

using Savers = std::vector<std::unique_ptr<skribtest::ChildProcess>>;

Savers StartSavers() {
  Savers savers;
  for (int p = 0; p < kSavers; ++p) {
    savers.push_back(std::make_unique<skribtest::ChildProcess>());
    EXPECT_TRUE(savers.back()->StartRole("SavingNode", {std::to_string(p), std::to_string(kSaves)}));
  }
  return savers;
}

bool AllEnded(Savers& savers) {
  bool ok = true;
  for (auto& saver : savers) ok = saver->Wait(120) == 0 && ok;
  return ok;
}

void Seed(const ScratchDir& dir) {
  std::string bytes;
  for (int i = 1; i <= kSeeded; ++i) bytes += Seeded(i) + "\r\nsysop\r\n";
  dir.Write("Skrib.dat", bytes);
}

// Every list taken while others save shows whole entries, never a torn one.
std::string CheckListing(const std::string& out) {
  std::istringstream in(out);
  std::string number, name;
  int expected = 1;
  static const std::regex textLine(" *([0-9]+)  (p[0-9]+ s[0-9]+|seed [0-9]+)"), nameLine("     (node [0-9]+|sysop)");
  while (std::getline(in, number)) {
    if (!std::getline(in, name)) return "a numbered line without its name";
    std::smatch m;
    if (!std::regex_match(number, m, textLine) || std::stoi(m[1]) != expected++ || !std::regex_match(name, nameLine))
      return "a strange listing: " + number + " / " + name;
  }
  return "";
}

TEST(BoardCommand, DeletesBesideSavingNodesLoseNothingElse) {
  ScratchDir dir;
  Seed(dir);
  Savers savers = StartSavers();
  // Always the oldest: a seeded entry while the savers only add at the end, so the board
  // never comes down to seven and nothing is cut back.
  std::vector<std::string> deleted;
  for (int i = 0; i < kDeletes; ++i) {
    const Result r = Sysop("board delete 1");
    ASSERT_EQ(r.code, 0) << r.err;
    deleted.push_back(r.out);
    const Result listed = Sysop("board list");
    ASSERT_EQ(listed.code, 0);
    EXPECT_EQ(CheckListing(listed.out), "");
  }
  ASSERT_TRUE(AllEnded(savers));
  for (int i = 0; i < kDeletes; ++i)
    EXPECT_EQ(deleted[static_cast<size_t>(i)], "deleted:\n  1  " + Seeded(i + 1) + "\n     sysop\n");
  std::vector<std::pair<std::string, std::string>> entries;
  ASSERT_TRUE(Entries(dir.Read("Skrib.dat"), entries)) << "the data file is not whole CR LF lines, two an entry";
  std::map<int, std::vector<int>> bySaver;
  std::vector<int> seeds;
  ASSERT_EQ(Check(entries, bySaver, seeds), "");
  std::vector<int> seedsLeft;
  for (int i = kDeletes + 1; i <= kSeeded; ++i) seedsLeft.push_back(i);
  EXPECT_EQ(seeds, seedsLeft);
  for (int p = 0; p < kSavers; ++p) EXPECT_EQ(bySaver[p].size(), static_cast<size_t>(kSaves)) << "saver " << p;
}

TEST(BoardCommand, AClearBesideSavingNodesLeavesOnlyWholeLaterEntries) {
  ScratchDir dir;
  Seed(dir);
  Savers savers = StartSavers();
  // The clear is to fall among the saves: it waits until the first of them is on the board.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (dir.Read("Skrib.dat").find("\r\nnode ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const Result cleared = Sysop("board clear");
  ASSERT_EQ(cleared.code, 0) << cleared.err;
  const Result listed = Sysop("board list");
  EXPECT_EQ(CheckListing(listed.out == "the board is empty\n" ? "" : listed.out), "");
  ASSERT_TRUE(AllEnded(savers));
  std::vector<std::pair<std::string, std::string>> entries;
  ASSERT_TRUE(Entries(dir.Read("Skrib.dat"), entries));
  std::map<int, std::vector<int>> bySaver;
  std::vector<int> seeds;
  ASSERT_EQ(Check(entries, bySaver, seeds), "");
  EXPECT_TRUE(seeds.empty()) << "a seeded entry outlived the clear";
  // The clear removed the seeds and every save done by then (the board, never at seven,
  // was not cut back before it); the saves after it grew the board again up to seven, the
  // savers' own cut-back keeping it there.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(cleared.out, m, std::regex("cleared: ([0-9]+) entries removed\n")));
  const int savesBefore = std::stoi(m[1]) - kSeeded;
  ASSERT_GE(savesBefore, 0);
  const int savesAfter = kSavers * kSaves - savesBefore;
  EXPECT_EQ(entries.size(), static_cast<size_t>(std::min(kKeptEntries, savesAfter)));
}

}  // namespace
