// Every end of the program passes through the exit-handler chain once and keeps its code.
#include <gtest/gtest.h>

#include "pc/dos.h"
#include "sim_machine.h"

namespace {

using skribtest::SimMachine;

// Global because the exit handlers are plain functions without captures. Each test, and each table
// row, clears it before installing its handlers.
std::vector<std::string> calls;
// Holds the handler that was installed before Inner. It must be read before Inner is installed, or
// Inner would put itself back.
pc::dos::ExitProcedure savedFirst = nullptr;

void Outer() { calls.push_back("outer"); }
void Inner() {
  calls.push_back("inner");
  pc::dos::SetExitProc(savedFirst);  // re-instate the one it kept
}
void Clearing() {
  calls.push_back("clearing");
  pc::dos::SetExitProc(nullptr);  // no further handler runs
}
void EndsAgain() {
  calls.push_back("ends-again");
  pc::dos::Halt(7);
}

TEST(ExitChain, EachHandlerRunsOnceInOrderAndTheCodeStays) {
  struct Row {
    const char* name;
    std::function<void()> end;
    int code;
  } rows[] = {
      {"normal end", [] {}, 0},
      {"halt 0", [] { pc::dos::Halt(0); }, 0},
      {"run-time error", [] { pc::dos::RunError(106); }, 106},
  };
  for (const Row& r : rows) {
    SimMachine m;
    calls.clear();
    pc::dos::SetExitProc(&Outer);
    savedFirst = pc::dos::GetExitProc();
    // The last handler installed runs first. Inner then puts Outer back, which gives "inner",
    // "outer". Outer installs nothing, so the chain must be empty afterwards.
    pc::dos::SetExitProc(&Inner);
    EXPECT_EQ(m.Run(r.end), r.code) << r.name;
    EXPECT_EQ(calls, (std::vector<std::string>{"inner", "outer"})) << r.name;
    EXPECT_EQ(pc::dos::GetExitProc(), nullptr);
  }
}

TEST(ExitChain, ClearingTheChainStopsIt) {
  SimMachine m;
  calls.clear();
  pc::dos::SetExitProc(&Outer);
  pc::dos::SetExitProc(&Clearing);
  EXPECT_EQ(m.Run([] { pc::dos::Halt(3); }), 3);
  // Clearing took Outer's place and, unlike Inner, does not restore it, so Outer never appears in
  // the list.
  EXPECT_EQ(calls, std::vector<std::string>{"clearing"});
}

TEST(ExitChain, AHandlerThatEndsTheProgramSetsTheCode) {
  SimMachine m;
  calls.clear();
  pc::dos::SetExitProc(&EndsAgain);
  // The Halt(7) inside the handler replaces the pending code 0. The single entry in calls shows
  // that this second Halt does not run the handler again.
  EXPECT_EQ(m.Run([] { pc::dos::Halt(0); }), 7);
  EXPECT_EQ(calls, std::vector<std::string>{"ends-again"});
}

TEST(ExitChain, RunTimeErrorReportsOneLine) {
  SimMachine m;
  m.sim.hasTerminal = false;
  EXPECT_EQ(m.Run([] { pc::dos::RunError(2); }), 2);
  ASSERT_EQ(m.sim.diagnostics.size(), 1u);
  EXPECT_EQ(m.sim.diagnostics[0], "Runtime error 2: File not found.");
  EXPECT_EQ(m.RowText(1), "Runtime error 2: File not found.");
}

}  // namespace
