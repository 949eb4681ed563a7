// The file layer's rules that hold on every system: an injected fault fails the chosen
// operation once, and the board's lock as shared and exclusive holders see it.
#include <gtest/gtest.h>

#include "pc/dos.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using namespace pc::dos;
using skribtest::ScratchDir;
using skribtest::SimMachine;

TEST(DosErrors, FaultInjectorFailsTheChosenOperation) {
  SimMachine m;
  ScratchDir dir;
  dir.Write("a.txt", "abc");
  SetFaultInjector([](FileOp op, std::string_view) { return op == FileOp::kRead ? kDiskReadError : kOk; });
  Handle h;
  ASSERT_EQ(Open("A.TXT", OpenMode::kRead, h), kOk);
  char buf[4];
  size_t got = 0;
  EXPECT_EQ(Read(h, buf, sizeof buf, got), kDiskReadError);
  SetFaultInjector(nullptr);
  EXPECT_EQ(Read(h, buf, sizeof buf, got), kOk);
  EXPECT_EQ(got, 3u);
  Close(h);
}

// A lock belongs to an open file (flock's open file description, LockFileEx's handle): a
// second one in the same process conflicts as another process would.
TEST(LockFile, TryLockAnswersLockViolationWhileAnotherHoldsIt) {
  SimMachine m;
  ScratchDir dir;
  FilePlace place;
  ASSERT_EQ(LocateFile("Skrib.dat", place), kOk);
  Handle a = kNoHandle, b = kNoHandle;
  ASSERT_EQ(OpenLockFile(place, "skrib.lck", a), kOk);
  ASSERT_EQ(OpenLockFile(place, "skrib.lck", b), kOk);
  struct Step {
    bool aExclusive, bExclusive;
    int bGets;
  } steps[] = {{false, false, kOk}, {false, true, kLockViolation}, {true, false, kLockViolation}, {true, true, kLockViolation}};
  for (const Step& s : steps) {
    ASSERT_EQ(TryLock(a, s.aExclusive), kOk);
    EXPECT_EQ(TryLock(b, s.bExclusive), s.bGets) << s.aExclusive << s.bExclusive;
    Unlock(b);
    Unlock(a);
  }
  EXPECT_EQ(TryLock(b, true), kOk);
  Close(a);
  Close(b);
}

}  // namespace
