// Every file operation of a whole door run made to fail, one at a time: the door ends
// with exit code 0 or with that operation's DOS error as a run-time error, and the board
// holds its old bytes or the new board, never anything between. A run that ends with 0
// after the save was asked for has saved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/skrib.h"
#include "door/state/startup.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using pc::dos::FileOp;
using skribtest::ScratchDir;
using skribtest::SimMachine;

std::string Entries(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += "text " + std::to_string(i) + "\r\nname " + std::to_string(i) + "\r\n";
  return bytes;
}

// The error a failing operation of each kind answers.
int ErrorFor(FileOp op) {
  switch (op) {
    case FileOp::kOpen:
    case FileOp::kCreate:
    case FileOp::kRename:
    case FileOp::kDelete:
      return pc::dos::kAccessDenied;
    case FileOp::kRead:
    case FileOp::kSeek:
      return pc::dos::kDiskReadError;
    case FileOp::kWrite:
    case FileOp::kClose:
      return pc::dos::kDiskWriteError;
  }
  return pc::dos::kDiskReadError;
}

const char* OpName(FileOp op) {
  switch (op) {
    case FileOp::kOpen: return "open";
    case FileOp::kCreate: return "create";
    case FileOp::kRead: return "read";
    case FileOp::kWrite: return "write";
    case FileOp::kClose: return "close";
    case FileOp::kRename: return "rename";
    case FileOp::kDelete: return "delete";
    case FileOp::kSeek: return "seek";
  }
  return "?";
}

struct Scenario {
  const char* name;
  bool hasBoard;  // false: no data file yet
  std::string board;
  std::string newBoard;
  bool dropFile;      // a local call described by DOOR.SYS instead of the local logon
};

const char kDoorSys[] =
    "COM0:\r\n0\r\n8\r\n1\r\n0\r\nY\r\nY\r\nY\r\nY\r\nAnn Example\r\nTown\r\n555\r\n555\r\n\r\n10\r\n1\r\n"
    "01/01/90\r\n3600\r\n60\r\nGR\r\n23\r\nY\r\n";

struct Outcome {
  int code = -1;
  bool present = false;
  std::string board;
  bool leftNewFile = false;
  bool fatalStartUp = false;
  std::string lastDiagnostic;
  int faulted = 0;  // operations failed
  int error = 0;    // the error the failed operation answered
  std::string what;
};

// One run of the door with operation number `failAt` (1-based; 0 for none) failing.
Outcome RunWithFault(const Scenario& s, int failAt, std::vector<std::string>* trace = nullptr) {
  SimMachine m;
  ScratchDir dir;
  dir.Write("skribset.cfg", "9\r\n11\r\n13\r\n0\r\ntitle.ans\r\ntitle.asc\r\n");
  dir.Write("title.ans", "\x1b[2J\x1b[1;33mThe Skrib\r\n");
  if (s.hasBoard) dir.Write("Skrib.dat", s.board);
  if (s.dropFile) {
    dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
    dir.Write("DOOR.SYS", kDoorSys);
    m.SetParams({"door.cfg"});
  } else {
    dir.Write("door.cfg", "GAP\r\n\r\n\r\n\r\n\r\n");
    m.SetParams({"door.cfg", "/L"});
    m.sim.TypeKeys("Ann Example\r");
  }
  m.sim.TypeKeys("YYa new line\rY");
  Outcome out;
  int count = 0;
  pc::dos::SetFaultInjector([&](FileOp op, std::string_view path) {
    ++count;
    const std::string label = std::to_string(count) + " " + OpName(op) + " " + std::string(path);
    if (trace) trace->push_back(label);
    if (count != failAt) return 0;
    ++out.faulted;
    out.what = label;
    out.error = ErrorFor(op);
    return out.error;
  });
  out.code = m.Run([] {
    DoorStartUp();
    SkribMain();
  });
  pc::dos::SetFaultInjector(nullptr);
  out.present = dir.Exists("Skrib.dat");
  if (out.present) out.board = dir.Read("Skrib.dat");
  out.leftNewFile = dir.Exists("skrib.new");
  if (!m.sim.diagnostics.empty()) out.lastDiagnostic = m.sim.diagnostics.back();
  for (int row = 1; row <= 25; ++row) {
    const std::string text = m.RowText(row);
    if (text.find("\xFE" " ERROR") != std::string::npos || text.find("\xFE" " Error") != std::string::npos)
      out.fatalStartUp = true;
  }
  return out;
}

class FileFaults : public ::testing::TestWithParam<Scenario> {};

TEST_P(FileFaults, EveryOperationFailingOnceLeavesTheOldBoardOrTheNew) {
  const Scenario& s = GetParam();
  // The run without a fault saves: that is the new board.
  std::vector<std::string> trace;
  const Outcome clean = RunWithFault(s, 0, &trace);
  ASSERT_EQ(clean.code, 0);
  ASSERT_TRUE(clean.present);
  ASSERT_EQ(clean.board, s.newBoard);
  // The sweep covers start-up, the settings, the title, the view and the save.
  for (const char* part : {"open door.cfg", "skribset.cfg", "title.ans", "open Skrib.dat", "create skrib.new", "rename skrib.new"}) {
    bool seen = false;
    for (const std::string& t : trace) seen = seen || t.find(part) != std::string::npos;
    EXPECT_TRUE(seen) << part;
  }

  for (int k = 1; k <= static_cast<int>(trace.size()); ++k) {
    const Outcome o = RunWithFault(s, k);
    SCOPED_TRACE(std::string(s.name) + ": failing " + o.what);
    ASSERT_EQ(o.faulted, 1);
    const bool oldBoard = s.hasBoard ? (o.present && o.board == s.board) : !o.present;
    const bool newBoard = o.present && o.board == s.newBoard;
    EXPECT_TRUE(oldBoard || newBoard) << "torn board:\n" << o.board;
    EXPECT_FALSE(o.leftNewFile);
    if (o.code != 0) {
      // A run-time error: the failed operation's own number.
      EXPECT_EQ(o.code, o.error);
      EXPECT_NE(o.lastDiagnostic.find("Runtime error " + std::to_string(o.error)), std::string::npos)
          << "no one-line report: " << o.lastDiagnostic;
      EXPECT_FALSE(newBoard) << "a save that landed was reported as a failure";
    } else if (!o.fatalStartUp) {
      EXPECT_TRUE(newBoard) << "the door ended normally but the save is not on the board";
    } else {
      EXPECT_TRUE(oldBoard);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FileFaults,
    ::testing::Values(Scenario{"three entries", true, Entries(3), Entries(3) + "a new line\r\nAnn Example\r\n", false},
                      Scenario{"seven entries: the save cuts back", true, Entries(7),
                               Entries(7).substr(Entries(1).size()) + "a new line\r\nAnn Example\r\n", false},
                      Scenario{"no board yet", false, "", "a new line\r\nAnn Example\r\n", false},
                      Scenario{"a local call from DOOR.SYS", true, Entries(1),
                               Entries(1) + "a new line\r\nAnn Example\r\n", true}),
    [](const ::testing::TestParamInfo<Scenario>& param) { return std::to_string(param.index); });

// The cut-back of a board made longer by hand, every operation failing once: the board
// is the old one or the newest seven, and the failure is the operation's own error.
TEST(CutBackFaults, TheCutBackOfALongBoardFailingAnywhere) {
  const std::string old = Entries(12);
  std::string trimmed;
  for (int i = 6; i <= 12; ++i) trimmed += "text " + std::to_string(i) + "\r\nname " + std::to_string(i) + "\r\n";
  for (int k = 1;; ++k) {
    SimMachine m;
    ScratchDir dir;
    dir.Write("Skrib.dat", old);
    int count = 0, error = 0;
    pc::dos::SetFaultInjector([&](FileOp op, std::string_view) {
      if (++count != k) return 0;
      error = ErrorFor(op);
      return error;
    });
    const int result = TrimBoard();
    pc::dos::SetFaultInjector(nullptr);
    SCOPED_TRACE("operation " + std::to_string(k) + " failing");
    const std::string board = dir.Read("Skrib.dat");
    if (error == 0) {  // past the last operation: the cut-back ran through
      EXPECT_EQ(result, 0);
      EXPECT_EQ(board, trimmed);
      EXPECT_GT(k, 5);
      break;
    }
    EXPECT_TRUE(board == old || board == trimmed) << board;
    EXPECT_TRUE(result == error || (result == 0 && board == trimmed)) << result;
    EXPECT_FALSE(dir.Exists("skrib.new"));
  }
}

}  // namespace
