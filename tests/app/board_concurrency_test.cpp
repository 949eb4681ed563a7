// Several nodes saving into one board at once, and a node killed in the middle of a save.
// Each node is a process of its own saving through the board-file functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/board_files.h"
#include "pc/dos_files.h"
#include "child_process.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;

struct Saved {
  int process, save;
  bool operator<(const Saved& o) const { return process != o.process ? process < o.process : save < o.save; }
};

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The data file as it stands on disk, checked byte by byte: whole CR LF lines, two to an
// entry, each entry one that some process saved ("p<k> s<i>" by "node <k>"), none twice,
// each process's entries in the order it saved them. Empty `why` when well formed.
std::vector<Saved> ParseBoard(const std::string& bytes, std::string& why) {
  std::vector<Saved> saved;
  why.clear();
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      why = "a torn last line";
      return saved;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() % 2 != 0) {
    why = "an odd number of lines";
    return saved;
  }
  static const std::regex text("p([0-9]+) s([0-9]+)"), name("node ([0-9]+)");
  std::set<Saved> seen;
  std::map<int, int> lastSave;
  for (size_t i = 0; i < lines.size(); i += 2) {
    std::smatch t, n;
    if (!std::regex_match(lines[i], t, text) || !std::regex_match(lines[i + 1], n, name) || t[1] != n[1]) {
      why = "a strange entry: " + lines[i] + " / " + lines[i + 1];
      return saved;
    }
    const Saved s{std::stoi(t[1]), std::stoi(t[2])};
    if (!seen.insert(s).second) {
      why = "a doubled entry: " + lines[i];
      return saved;
    }
    if (lastSave.count(s.process) && lastSave[s.process] >= s.save) {
      why = "out of order: " + lines[i];
      return saved;
    }
    lastSave[s.process] = s.save;
    saved.push_back(s);
  }
  return saved;
}

int Save(int process, int save, int& countBefore) {
  SkribEntry e;
  e.Text = "p" + std::to_string(process) + " s" + std::to_string(save);
  e.Name = "node " + std::to_string(process);
  return AppendEntry(e, countBefore);
}

// One node: `saves` saves, the board checked after each; the counts it saw go to a file.
SKRIB_CHILD_ROLE(SavingNode) {
  const int process = std::stoi(args.at(0)), saves = std::stoi(args.at(1));
  std::vector<int> countsSeen(kKeptEntries + 2, 0);
  for (int i = 0; i < saves; ++i) {
    int countBefore = 0;
    // Seven nodes saving back to back can keep the lock from an eighth past the lock's
    // 10-second bound on a loaded machine (each takes it again the moment it lets go); a
    // save that timed out wrote nothing, so it is only tried again.
    int err = Save(process, i, countBefore);
    for (int again = 0; err == pc::dos::kLockViolation && again < 30; ++again) err = Save(process, i, countBefore);
    if (err) {
      std::fprintf(stderr, "node %d: save %d failed with %d\n", process, i, err);
      return 1;
    }
    ++countsSeen[std::min(countBefore, kKeptEntries + 1)];
    std::string why;
    const std::vector<Saved> board = ParseBoard(ReadFile("Skrib.dat"), why);
    if (!why.empty() || board.size() > static_cast<size_t>(kKeptEntries)) {
      std::fprintf(stderr, "node %d after save %d: %s (%zu entries)\n", process, i, why.c_str(), board.size());
      return 1;
    }
  }
  std::ofstream out("counts." + std::to_string(process));
  for (int c : countsSeen) out << c << ' ';
  return 0;
}

// A node that saves until it is killed, noting each whole save as one byte of "saves.<n>".
SKRIB_CHILD_ROLE(SaveUntilKilled) {
  const int process = std::stoi(args.at(0));
  std::FILE* progress = std::fopen(("saves." + args.at(0)).c_str(), "wb");
  if (!progress) return 1;
  for (int i = 0;; ++i) {
    int countBefore = 0;
    if (Save(process, i, countBefore)) return 1;
    std::fputc('s', progress);
    std::fflush(progress);
  }
}

TEST(BoardConcurrency, EightNodesSavingAtOnceKeepSevenWholeEntries) {
  constexpr int kNodes = 8, kSaves = 200;
  ScratchDir dir;
  skribtest::ChildProcess nodes[kNodes];
  for (int p = 0; p < kNodes; ++p) ASSERT_TRUE(nodes[p].StartRole("SavingNode", {std::to_string(p), std::to_string(kSaves)}));
  for (int p = 0; p < kNodes; ++p) EXPECT_EQ(nodes[p].Wait(300), 0) << "node " << p;
  std::string why;
  const std::vector<Saved> board = ParseBoard(ReadFile("Skrib.dat"), why);
  EXPECT_EQ(why, "");
  EXPECT_EQ(board.size(), static_cast<size_t>(kKeptEntries));
  // Each save counted the board under the lock: the counts 0 to 6 were each seen by
  // exactly one save, every later save found seven, none found more.
  std::vector<int> total(kKeptEntries + 2, 0);
  for (int p = 0; p < kNodes; ++p) {
    std::istringstream in(ReadFile("counts." + std::to_string(p)));
    for (int& t : total) {
      int c = 0;
      in >> c;
      t += c;
    }
  }
  for (int c = 0; c < kKeptEntries; ++c) EXPECT_EQ(total[c], 1) << "count " << c;
  EXPECT_EQ(total[kKeptEntries], kNodes * kSaves - kKeptEntries);
  EXPECT_EQ(total[kKeptEntries + 1], 0);
}

TEST(BoardConcurrency, ANodeKilledInTheMiddleOfASaveLeavesAWholeBoard) {
  ScratchDir dir;
  std::mt19937 random(20261222);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    skribtest::ChildProcess node;
    ASSERT_TRUE(node.StartRole("SaveUntilKilled", {std::to_string(round)}));
    // The kill lands somewhere inside a save after the last one reported.
    const size_t wait = std::uniform_int_distribution<size_t>(1, 6)(random);
    const std::string progress = "saves." + std::to_string(round);
    ASSERT_TRUE(skribtest::WaitUntil([&] { return ReadFile(progress).size() >= wait || node.Wait(0) >= 0; }));
    EXPECT_EQ(node.Kill(), skribtest::ChildProcess::kKilled) << "the node ended before the kill";
    std::string why;
    const std::vector<Saved> board = ParseBoard(ReadFile("Skrib.dat"), why);
    ASSERT_EQ(why, "");
    ASSERT_GE(board.size(), std::min<size_t>(round * 1 + 1, kKeptEntries));
    ASSERT_LE(board.size(), static_cast<size_t>(kKeptEntries));
  }
}

}  // namespace
