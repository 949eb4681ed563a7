// skrib-sysop board list | delete N | clear, run as the program it is: what it shows, what
// it leaves in the data file, and what it does beside nodes saving at the same moment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/board_files.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;

struct Result {
  int code = -1;
  std::string out, err;
};

// The tool with `args`, its output and errors apart.
Result Sysop(const std::string& args) {
  const std::string errFile = "/tmp/skrib-sysop-test.err." + std::to_string(::getpid());
  const std::string cmd = std::string(SKRIB_BINARY_DIR) + "/skrib-sysop " + args + " 2>" + errFile + " </dev/null";
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  const int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errFile, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  r.err = s.str();
  std::remove(errFile.c_str());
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
  ::mkdir("node board", 0755);  // a blank in the name: one argument all the same
  here.Write("node board/Skrib.dat", Board({"over there", "Dee"}));
  const Result listed = Sysop("board list 'node board'");
  EXPECT_EQ(listed.code, 0);
  EXPECT_EQ(listed.out, "  1  over there\n     Dee\n");
  const Result missing = Sysop("board list no-such-dir");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("'no-such-dir'"), std::string::npos) << missing.err;
  EXPECT_EQ(Sysop("board delete 1 'node board'").code, 0);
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

std::vector<pid_t> StartSavers() {
  std::vector<pid_t> savers;
  for (int p = 0; p < kSavers; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = 0; i < kSaves; ++i) {
        SkribEntry e;
        e.Text = "p" + std::to_string(p) + " s" + std::to_string(i);
        e.Name = "node " + std::to_string(p);
        int countBefore = 0;
        if (AppendEntry(e, countBefore) != 0) _exit(1);
        ::usleep(2000);
      }
      _exit(0);
    }
    savers.push_back(pid);
  }
  return savers;
}

bool AllEnded(const std::vector<pid_t>& savers) {
  bool ok = true;
  for (pid_t pid : savers) {
    int status = 0;
    ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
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
  const std::vector<pid_t> savers = StartSavers();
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
  const std::vector<pid_t> savers = StartSavers();
  // The clear is to fall among the saves: it waits until the first of them is on the board.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (dir.Read("Skrib.dat").find("\r\nnode ") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    ::usleep(1000);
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
