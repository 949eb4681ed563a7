// A save while another program has the board open: a virus scanner, a backup, another
// node's viewer. Windows will not replace a file that any process has open, so the save
// waits a moment for it; elsewhere the rename goes over the open file. Either way the
// board is whole afterwards, with the new entry or without it, and no new file is left.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/board_files.h"
#include "child_process.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;

std::string Entries(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += "text " + std::to_string(i) + "\r\nname " + std::to_string(i) + "\r\n";
  return bytes;
}

bool FileThere(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

std::string ReadAll(const char* name) {
  std::string bytes;
  if (std::FILE* f = std::fopen(name, "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

// Opens the file named first as most programs do (reading, sharing reading and writing
// but not deletion), makes "opened", and holds it: given milliseconds second, until that
// long after a save is under way (its skrib.new written, or the save through already where
// an open file is no hindrance); given 0, until it is killed (or told "let-go").
SKRIB_CHILD_ROLE(HoldTheFileOpen) {
  std::FILE* held = std::fopen(args.at(0).c_str(), "rb");
  if (!held) return 1;
  if (std::FILE* opened = std::fopen("opened", "wb")) std::fclose(opened);
  const int millis = std::stoi(args.at(1));
  if (millis > 0) {
    skribtest::WaitUntil([] { return FileThere("skrib.new") || ReadAll("Skrib.dat").find("mine") != std::string::npos; });
    std::this_thread::sleep_for(std::chrono::milliseconds(millis));  // the holder's moment, inside the save's retries
  } else {
    skribtest::WaitUntil([] { return FileThere("let-go"); }, 120);
  }
  std::fclose(held);
  return 0;
}

SkribEntry Mine() {
  SkribEntry e;
  e.Text = "mine";
  e.Name = "Ann";
  return e;
}

TEST(BoardHeldOpen, ASaveWaitsForAMomentaryHolderAndGoesThrough) {
  ScratchDir dir;
  dir.Write("Skrib.dat", Entries(3));
  skribtest::ChildProcess scanner;
  ASSERT_TRUE(scanner.StartRole("HoldTheFileOpen", {"Skrib.dat", "300"}));
  ASSERT_TRUE(skribtest::WaitUntil([] { return FileThere("opened"); }));
  int countBefore = 0;
  EXPECT_EQ(AppendEntry(Mine(), countBefore), 0);
  EXPECT_EQ(countBefore, 3);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(3) + "mine\r\nAnn\r\n");
  EXPECT_FALSE(dir.Exists("skrib.new"));
  EXPECT_EQ(scanner.Wait(30), 0);
}

// Held past the wait: on Windows the save fails with 5 and the board is as it was; the
// door's run-time error says so. Elsewhere the rename does not care.
TEST(BoardHeldOpen, AHolderThatNeverLetsGoLeavesTheBoardWhole) {
  ScratchDir dir;
  dir.Write("Skrib.dat", Entries(3));
  skribtest::ChildProcess holder;
  ASSERT_TRUE(holder.StartRole("HoldTheFileOpen", {"Skrib.dat", "0"}));
  ASSERT_TRUE(skribtest::WaitUntil([] { return FileThere("opened"); }));
  int countBefore = 0;
  const int err = AppendEntry(Mine(), countBefore);
#ifdef _WIN32
  EXPECT_EQ(err, pc::dos::kAccessDenied);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(3));
#else
  EXPECT_EQ(err, 0);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(3) + "mine\r\nAnn\r\n");
#endif
  EXPECT_FALSE(dir.Exists("skrib.new"));
  EXPECT_EQ(holder.Kill(), skribtest::ChildProcess::kKilled);
  // Once it is gone the next save goes through, on top of whatever the board held.
  const std::string before = dir.Read("Skrib.dat");
  EXPECT_EQ(AppendEntry(Mine(), countBefore), 0);
  EXPECT_EQ(dir.Read("Skrib.dat"), before + "mine\r\nAnn\r\n");
}

}  // namespace
