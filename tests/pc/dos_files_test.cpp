// DOS paths and error numbers on the Linux file system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "pc/dos.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using namespace pc::dos;
using skribtest::ScratchDir;
using skribtest::SimMachine;

TEST(DosPath, DriveDroppedBackslashesAndCaseIgnored) {
  SimMachine m;
  ScratchDir dir;
  dir.Write("bbs/DOOR.SYS", "x");
  SetRootDirectory(dir.path());
  struct Row {
    const char* dosPath;
    int error;
    const char* linuxTail;  // expected end of the mapped path
  } rows[] = {
      {"C:\\BBS\\Door.Sys", kOk, "/bbs/DOOR.SYS"},
      {"\\bbs\\door.sys", kOk, "/bbs/DOOR.SYS"},
      {"c:/BBS/DOOR.SYS", kOk, "/bbs/DOOR.SYS"},
      {"bbs\\door.SYS", kOk, "bbs/DOOR.SYS"},  // relative to the current directory
      {"C:\\BBS\\MISSING.SYS", kFileNotFound, ""},
      {"C:\\NODIR\\DOOR.SYS", kPathNotFound, ""},
      {"C:\\BBS\\DOOR.SYS\\X", kPathNotFound, ""},  // a file is no directory
      {"", kFileNotFound, ""},
  };
  for (const Row& r : rows) {
    std::string linux;
    EXPECT_EQ(MapPath(r.dosPath, false, linux), r.error) << r.dosPath;
    if (r.error == kOk) {
      EXPECT_TRUE(linux.size() >= strlen(r.linuxTail) && linux.compare(linux.size() - strlen(r.linuxTail), std::string::npos, r.linuxTail) == 0)
          << r.dosPath << " -> " << linux;
    }
  }
}

TEST(DosPath, CreateReusesAnExistingCaseVariant) {
  SimMachine m;
  ScratchDir dir;
  dir.Write("Skrib.dat", "old");
  Handle h;
  ASSERT_EQ(Create("skrib.dat", h), kOk);
  ASSERT_EQ(Write(h, "new", 3), kOk);
  ASSERT_EQ(Close(h), kOk);
  EXPECT_EQ(dir.Read("Skrib.dat"), "new");
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(DosErrors, OpenFailuresGiveDosNumbers) {
  SimMachine m;
  ScratchDir dir;
  dir.Write("secret.txt", "x");
  ::chmod((dir.path() + "/secret.txt").c_str(), 0);
  std::filesystem::create_directory(dir.path() + "/adir");
  Handle h;
  EXPECT_EQ(Open("missing.txt", OpenMode::kRead, h), kFileNotFound);
  EXPECT_EQ(Open("nodir\\file.txt", OpenMode::kRead, h), kPathNotFound);
  EXPECT_EQ(Open("adir", OpenMode::kRead, h), kAccessDenied);
  if (::geteuid() != 0) {  // root reads every file whatever its mode
    EXPECT_EQ(Open("secret.txt", OpenMode::kRead, h), kAccessDenied);
  }
  EXPECT_EQ(Create("nodir\\new.txt", h), kPathNotFound);
  EXPECT_EQ(Create("adir", h), kAccessDenied);  // a directory is no file, even for root
}

// A FIFO where a file belongs is refused at once, for reading and for a create: without
// a writer an open for reading would wait for one for good (the alarm ends such a wait).
TEST(DosErrors, APipeIsNoFile) {
  SimMachine m;
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir.path() + "/Skrib.dat").c_str(), 0644), 0);
  Handle h;
  ::alarm(20);
  EXPECT_EQ(Open("skrib.dat", OpenMode::kRead, h), kAccessDenied);
  EXPECT_EQ(Open("SKRIB.DAT", OpenMode::kReadWrite, h), kAccessDenied);
  EXPECT_EQ(Create("Skrib.dat", h), kAccessDenied);
  ::alarm(0);
  EXPECT_EQ(h, kNoHandle);
  // /dev/null, a device, stays a file to DOS's eyes.
  SetRootDirectory("/");
  EXPECT_EQ(Open("\\dev\\null", OpenMode::kRead, h), kOk);
  Close(h);
}

TEST(DosErrors, FullDiskIsAWriteError) {
  SimMachine m;
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Handle h;
  SetRootDirectory("/");
  ASSERT_EQ(Open("\\DEV\\FULL", OpenMode::kWrite, h), kOk);
  EXPECT_EQ(Write(h, "x", 1), kDiskWriteError);
  Close(h);
}

}  // namespace

namespace {

using namespace pc::dos;
using skribtest::ScratchDir;
using skribtest::SimMachine;

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  ::lstat(path.c_str(), &st);
  return st.st_mode;
}

bool IsLink(const std::string& path) { return S_ISLNK(ModeOf(path)); }

int ReplaceAt(const std::string& dosPath, const std::string& bytes) {
  FilePlace place;
  if (int err = LocateFile(dosPath, place)) return err;
  return ReplaceFile(place, "skrib.new", bytes);
}

// What lies under the new file's name decides: nothing or a plain file left by a killed
// writer are fine; a link (to a file or to nothing), a directory or a FIFO is refused and
// nothing is written anywhere.
TEST(ReplaceFile, WhatLiesUnderTheNewFilesName) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> plant;
    int error;
  } cases[] = {
      {"nothing", [](const ScratchDir&) {}, kOk},
      {"a leftover plain file", [](const ScratchDir& d) { d.Write("skrib.new", "half a bo"); }, kOk},
      {"a leftover in another case", [](const ScratchDir& d) { d.Write("SKRIB.NEW", "half"); }, kOk},
      {"a link to a victim file", [](const ScratchDir&) { ASSERT_EQ(::symlink("victim", "skrib.new"), 0); }, kAccessDenied},
      {"a link to nothing", [](const ScratchDir&) { ASSERT_EQ(::symlink("created", "skrib.new"), 0); }, kAccessDenied},
      {"a directory", [](const ScratchDir&) { ASSERT_EQ(::mkdir("skrib.new", 0755), 0); }, kAccessDenied},
      {"a FIFO", [](const ScratchDir&) { ASSERT_EQ(::mkfifo("skrib.new", 0644), 0); }, kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    ScratchDir dir;
    dir.Write("Skrib.dat", "old\r\n");
    dir.Write("victim", "precious");
    c.plant(dir);
    EXPECT_EQ(ReplaceAt("Skrib.dat", "new\r\n"), c.error);
    EXPECT_EQ(dir.Read("Skrib.dat"), c.error ? "old\r\n" : "new\r\n");
    EXPECT_FALSE(IsLink(dir.path() + "/Skrib.dat"));
    EXPECT_EQ(dir.Read("victim"), "precious");
    EXPECT_FALSE(dir.Exists("created"));
    if (c.error == kOk) {
      EXPECT_FALSE(dir.Exists("skrib.new"));
      EXPECT_FALSE(dir.Exists("SKRIB.NEW"));
    }
  }
}

// A data file that is a link is changed at its target; the link stays a link. A link
// to nothing, or to something that is no plain file, is refused.
TEST(ReplaceFile, ALinkIsFollowedToItsTarget) {
  SimMachine m;
  ScratchDir dir;
  std::filesystem::create_directories("store/deep");
  dir.Write("store/deep/board.txt", "old\r\n");
  ASSERT_EQ(::symlink("deep/board.txt", "store/hop"), 0);  // a chain of two links
  ASSERT_EQ(::symlink("store/hop", "Skrib.dat"), 0);
  FilePlace place;
  ASSERT_EQ(LocateFile("SKRIB.DAT", place), kOk);
  EXPECT_EQ(place.name, "board.txt");
  EXPECT_EQ(std::filesystem::canonical(place.dir), std::filesystem::canonical("store/deep"));
  ASSERT_EQ(ReplaceFile(place, "skrib.new", "new\r\n"), kOk);
  EXPECT_TRUE(IsLink(dir.path() + "/Skrib.dat"));
  EXPECT_TRUE(IsLink(dir.path() + "/store/hop"));
  EXPECT_EQ(dir.Read("store/deep/board.txt"), "new\r\n");
  EXPECT_FALSE(dir.Exists("store/deep/skrib.new"));
  EXPECT_FALSE(dir.Exists("skrib.new"));

  for (const char* target : {"nothing-there", "store"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(::unlink("Skrib.dat"), 0);
    ASSERT_EQ(::symlink(target, "Skrib.dat"), 0);
    EXPECT_EQ(LocateFile("Skrib.dat", place), kAccessDenied);
    EXPECT_FALSE(dir.Exists("nothing-there"));
  }
}

// The new file keeps the old one's mode; with no write bit at all the file is read-only,
// for root too, and stays as it was.
TEST(ReplaceFile, ModeKeptAndReadOnlyRefused) {
  struct Case {
    mode_t mode;
    int error;
  } cases[] = {{0640, kOk}, {0604, kOk}, {0600, kOk}, {0664, kOk}, {0200, kOk},
               {0444, kAccessDenied}, {0400, kAccessDenied}, {0, kAccessDenied}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SimMachine m;
    ScratchDir dir;
    dir.Write("Skrib.dat", "old\r\n");
    ASSERT_EQ(::chmod("Skrib.dat", c.mode), 0);
    EXPECT_EQ(ReplaceAt("Skrib.dat", "new\r\n"), c.error);
    EXPECT_EQ(ModeOf("Skrib.dat") & 07777, c.mode);
    ::chmod("Skrib.dat", 0600);
    EXPECT_EQ(dir.Read("Skrib.dat"), c.error ? "old\r\n" : "new\r\n");
    EXPECT_FALSE(dir.Exists("skrib.new"));
  }
  // A new file is made as any other, under the umask.
  SimMachine m;
  ScratchDir dir;
  const mode_t mask = ::umask(022);
  EXPECT_EQ(ReplaceAt("Skrib.dat", "first\r\n"), kOk);
  ::umask(mask);
  EXPECT_EQ(ModeOf("Skrib.dat") & 07777, 0644u);
}

TEST(ReplaceFile, OwnerAndGroupKeptWhereTheyMayBeSet) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  SimMachine m;
  ScratchDir dir;
  dir.Write("Skrib.dat", "old\r\n");
  ASSERT_EQ(::chown("Skrib.dat", 4321, 8765), 0);
  ASSERT_EQ(::chmod("Skrib.dat", 02640), 0);  // set-group-id survives the change of owner
  ASSERT_EQ(ReplaceAt("Skrib.dat", "new\r\n"), kOk);
  struct stat st{};
  ASSERT_EQ(::stat("Skrib.dat", &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
}

// The lock file: made when missing, kept (never truncated) when there; a link, even one
// to nothing, and anything but a plain file are refused, and no link's target is made.
TEST(LockFile, OpenedWithoutFollowingALink) {
  struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> plant;
    int error;
  } cases[] = {
      {"missing: made", [](const ScratchDir&) {}, kOk},
      {"there: kept as it is", [](const ScratchDir& d) { d.Write("SKRIB.LCK", "keep"); }, kOk},
      {"a link to nothing", [](const ScratchDir&) { ASSERT_EQ(::symlink("created", "skrib.lck"), 0); }, kAccessDenied},
      {"a link to a file", [](const ScratchDir&) { ASSERT_EQ(::symlink("victim", "skrib.lck"), 0); }, kAccessDenied},
      {"a FIFO (no hang in open)", [](const ScratchDir&) { ASSERT_EQ(::mkfifo("skrib.lck", 0644), 0); }, kAccessDenied},
      {"a directory", [](const ScratchDir&) { ASSERT_EQ(::mkdir("skrib.lck", 0755), 0); }, kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    ScratchDir dir;
    dir.Write("victim", "precious");
    c.plant(dir);
    FilePlace place;
    ASSERT_EQ(LocateFile("Skrib.dat", place), kOk);
    Handle h = kNoHandle;
    EXPECT_EQ(OpenLockFile(place, "skrib.lck", h), c.error);
    if (c.error == kOk) {
      EXPECT_EQ(TryLock(h, true), kOk);
      Close(h);
    } else {
      EXPECT_EQ(h, kNoHandle);
    }
    EXPECT_FALSE(dir.Exists("created"));
    EXPECT_EQ(dir.Read("victim"), "precious");
    if (dir.Exists("SKRIB.LCK")) {
      EXPECT_EQ(dir.Read("SKRIB.LCK"), "keep");
    }
  }
}

}  // namespace
