// DOS paths and error numbers on the Linux file system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

TEST(DosErrors, FullDiskIsAWriteError) {
  SimMachine m;
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Handle h;
  SetRootDirectory("/");
  ASSERT_EQ(Open("\\DEV\\FULL", OpenMode::kWrite, h), kOk);
  EXPECT_EQ(Write(h, "x", 1), kDiskWriteError);
  Close(h);
}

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

}  // namespace
