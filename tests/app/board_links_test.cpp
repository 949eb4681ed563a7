// A board kept through a link, and the board's mode: POSIX links followed under the
// owner rule, and POSIX modes kept across saves (on Windows a link is refused, and the
// folder's ACL is what a new board gets).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/board_files.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;

std::string Entries(int n, int first = 1) {
  std::string bytes;
  for (int i = first; i < first + n; ++i) bytes += "text " + std::to_string(i) + "\r\nname " + std::to_string(i) + "\r\n";
  return bytes;
}

SkribEntry Mine() {
  SkribEntry e;
  e.Text = "mine";
  e.Name = "Ann";
  return e;
}

bool IsLink(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A board kept elsewhere through a link: saved at the target (the lock beside it, so
// that boards linked to one file share one lock), the link kept; its mode kept as well.
TEST(BoardLinked, SavedAtTheTargetThroughTheLink) {
  ScratchDir dir;
  std::filesystem::create_directories("shared");
  std::filesystem::create_directories("node1");
  std::filesystem::create_directories("node2");
  dir.Write("shared/wall.dat", Entries(6));
  ASSERT_EQ(::chmod("shared/wall.dat", 0640), 0);
  ASSERT_EQ(::symlink("../shared/wall.dat", "node1/Skrib.dat"), 0);
  ASSERT_EQ(::symlink("../shared/wall.dat", "node2/Skrib.dat"), 0);
  int countBefore = 0;
  ASSERT_EQ(AppendEntry(Mine(), countBefore, "node1"), 0);
  EXPECT_EQ(countBefore, 6);
  ASSERT_EQ(AppendEntry(Mine(), countBefore, "node2"), 0);
  EXPECT_EQ(countBefore, 7);  // node 2 saw node 1's entry: the board was cut back
  EXPECT_TRUE(IsLink("node1/Skrib.dat"));
  EXPECT_TRUE(IsLink("node2/Skrib.dat"));
  EXPECT_EQ(dir.Read("shared/wall.dat"), Entries(5, 2) + "mine\r\nAnn\r\nmine\r\nAnn\r\n");
  struct stat st{};
  ASSERT_EQ(::stat("shared/wall.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(dir.Exists("shared/skrib.lck"));
  EXPECT_FALSE(dir.Exists("node1/skrib.lck"));
  EXPECT_FALSE(dir.Exists("shared/skrib.new"));
  std::vector<SkribEntry> entries;
  ASSERT_EQ(ReadBoard(entries, nullptr, "node2"), 0);
  EXPECT_EQ(entries.size(), 7u);
}

// Each save keeps the board's mode (it used to come back 0644 under a 022 umask).
TEST(BoardLinked, TheModeSurvivesEverySave) {
  ScratchDir dir;
  dir.Write("Skrib.dat", Entries(7));
  ASSERT_EQ(::chmod("Skrib.dat", 0640), 0);
  const mode_t mask = ::umask(022);
  for (int i = 0; i < 3; ++i) {
    int countBefore = 0;
    ASSERT_EQ(AppendEntry(Mine(), countBefore), 0);
  }
  ASSERT_EQ(EditBoard([](std::vector<SkribEntry>& e) {
              e.pop_back();
              return true;
            }),
            0);
  ::umask(mask);
  struct stat st{};
  ASSERT_EQ(::stat("Skrib.dat", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace

namespace {

// A link in the board's directory is followed only when root, the door's own user or the
// owner of its target made it: one planted by another user cannot have a door run as root
// replace, or show to a caller, a file that user could not write or read.
TEST(BoardLinked, ALinkPlantedByAnotherUserIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give links to other users";
  struct Case {
    const char* name;
    uid_t linkOwner, targetOwner;
    int error;
  } cases[] = {
      {"root's link to root's file", 0, 0, 0},
      {"a user's link to that user's file", 4321, 4321, 0},
      {"a user's link to root's file", 4321, 0, pc::dos::kAccessDenied},
      {"a user's link to another user's file", 4321, 8765, pc::dos::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::filesystem::create_directories("elsewhere");
    dir.Write("elsewhere/target", Entries(2));
    ASSERT_EQ(::chown("elsewhere/target", c.targetOwner, c.targetOwner), 0);
    ASSERT_EQ(::symlink("elsewhere/target", "Skrib.dat"), 0);
    ASSERT_EQ(::lchown("Skrib.dat", c.linkOwner, c.linkOwner), 0);
    std::vector<SkribEntry> entries;
    EXPECT_EQ(ReadBoard(entries), c.error);
    EXPECT_EQ(entries.size(), c.error ? 0u : 2u);
    int countBefore = 0;
    EXPECT_EQ(AppendEntry(Mine(), countBefore), c.error);
    EXPECT_EQ(dir.Read("elsewhere/target"), c.error ? Entries(2) : Entries(2) + "mine\r\nAnn\r\n");
    EXPECT_TRUE(IsLink("Skrib.dat"));
    EXPECT_FALSE(dir.Exists("elsewhere/skrib.new"));
  }
  // The whole chain counts: a trusted link to another user's link to root's file.
  ScratchDir dir;
  dir.Write("victim", Entries(1));
  ASSERT_EQ(::symlink("victim", "hop"), 0);
  ASSERT_EQ(::lchown("hop", 4321, 4321), 0);
  ASSERT_EQ(::symlink("hop", "Skrib.dat"), 0);
  int countBefore = 0;
  EXPECT_EQ(AppendEntry(Mine(), countBefore), pc::dos::kAccessDenied);
  EXPECT_EQ(dir.Read("victim"), Entries(1));
}

}  // namespace
