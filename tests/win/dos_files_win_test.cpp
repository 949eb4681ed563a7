// The DOS file layer on Windows: paths as Windows has them, Windows' errors as DOS's, the
// board's lock asked once with LockFileEx, the replace over the old board, the read-only
// attribute.
#include <windows.h>
#undef ReplaceFile  // windows.h's names for ReplaceFileW and GetCurrentDirectoryW;
#undef GetCurrentDirectory  // below they are the DOS layer's own

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pc/dos.h"
#include "pc/dos_files.h"

namespace {

namespace fs = std::filesystem;
using namespace pc::dos;

// Gives each test a directory of its own under the temp path, named by process id and tick count,
// and takes it away again when the test ends. The files go in and out through the standard
// streams, so that what the DOS layer does is checked from outside it.
struct Scratch {
  Scratch() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir = fs::path(tmp) / ("skrib-files-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()));
    fs::create_directories(dir / "sub");
    SetRootDirectory("/");  // paths as they are, as the door runs
  }
  ~Scratch() {
    std::error_code ec;
    // DeleteFile refuses a read-only file, and the replace test leaves Skrib.dat as one, so the
    // attributes are cleared before the removal.
    for (auto& e : fs::recursive_directory_iterator(dir, ec)) SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(dir, ec);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a test opens it through the DOS layer.
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
};

TEST(WindowsFiles, PathsKeepTheirDriveAndErrorsAreDosNumbers) {
  Scratch s;
  s.Write("Skrib.dat", "one\r\n");
  struct Case {
    std::string path;
    // Whether the last name may be missing: nothere.dat is kFileNotFound without it and kOk with
    // it. A missing directory is kPathNotFound either way.
    bool forCreate;
    int error;
  } cases[] = {
      {s.Path("Skrib.dat"), false, kOk},
      {s.Path("SKRIB.DAT"), false, kOk},  // names match without regard to case
      {s.Path("nothere.dat"), false, kFileNotFound},
      {s.Path("nothere.dat"), true, kOk},
      {s.Path("nodir\\x.dat"), false, kPathNotFound},
      {s.Path("nodir\\x.dat"), true, kPathNotFound},
      {"", false, kFileNotFound},
  };
  for (const Case& c : cases) {
    std::string mapped;
    EXPECT_EQ(MapPath(c.path, c.forCreate, mapped), c.error) << c.path;
    if (c.error == kOk) {
      // Only the first two characters are compared, such as "C:"; the rest of the mapped path may
      // be spelled otherwise.
      EXPECT_EQ(mapped.substr(0, 2), s.dir.string().substr(0, 2)) << "the drive is kept";
    }
  }
  Handle h = kNoHandle;
  EXPECT_EQ(Open(s.Path("missing.txt"), OpenMode::kRead, h), kFileNotFound);
  EXPECT_EQ(Open(s.Path("gone\\missing.txt"), OpenMode::kRead, h), kPathNotFound);
  EXPECT_EQ(Open(s.Path("sub"), OpenMode::kRead, h), kAccessDenied) << "a directory is no file";
  EXPECT_NE(Open("CON", OpenMode::kRead, h), kOk) << "a device is no file";
  ASSERT_EQ(Open("NUL", OpenMode::kRead, h), kOk) << "the null device reads, as DOS's NUL";
  // Starts at 1, so the 0 checked below must come from Read: the end of the data is kOk with no
  // bytes, not an error.
  size_t got = 1;
  char byte;
  EXPECT_EQ(Read(h, &byte, 1, got), kOk);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(Close(h), kOk);
}

TEST(WindowsFiles, BytesGoThroughUnchanged) {
  Scratch s;
  Handle h = kNoHandle;
  ASSERT_EQ(Create(s.Path("bin.dat"), h), kOk);
  // The length of 9 takes in the literal's closing zero after its eight written characters, so a
  // NUL byte has to go through as well.
  const std::string bytes("a\r\nb\nc\x1A\xFF", 9);  // no CR LF translation, no end at Ctrl-Z
  ASSERT_EQ(Write(h, bytes.data(), bytes.size()), kOk);
  int64_t size = 0;
  EXPECT_EQ(FileSize(h, size), kOk);
  EXPECT_EQ(size, 9);
  EXPECT_EQ(Close(h), kOk);
  EXPECT_EQ(s.Read("bin.dat"), bytes);
}

TEST(WindowsFiles, TheLockIsAskedOnceAndAnotherHolderIsALockViolation) {
  Scratch s;
  FilePlace place;
  ASSERT_EQ(LocateFile(s.Path("Skrib.dat"), place), kOk);
  // A LockFileEx lock belongs to the handle it was taken on, so two handles in one process stand
  // against each other as two doors would.
  Handle a = kNoHandle, b = kNoHandle;
  ASSERT_EQ(OpenLockFile(place, "skrib.lck", a), kOk);
  ASSERT_EQ(OpenLockFile(place, "skrib.lck", b), kOk);
  EXPECT_TRUE(fs::exists(s.dir / "skrib.lck")) << "made when missing";
  EXPECT_EQ(TryLock(a, true), kOk);
  EXPECT_EQ(TryLock(b, true), kLockViolation);
  EXPECT_EQ(TryLock(b, false), kLockViolation);
  EXPECT_EQ(Unlock(a), kOk);
  // With the exclusive lock gone, b takes a shared one, and a can then take another beside it.
  EXPECT_EQ(TryLock(b, false), kOk);
  EXPECT_EQ(TryLock(a, false), kOk) << "readers share";
  EXPECT_EQ(Close(a), kOk);
  EXPECT_EQ(Close(b), kOk);
}

TEST(WindowsFiles, ReplaceGoesOverTheOldBoardAndLeavesAReadOnlyOneAlone) {
  Scratch s;
  s.Write("Skrib.dat", "old\r\n");
  // The temporary name is already in use, so the replace has to write over a leftover and not stop
  // at it.
  s.Write("skrib.new", "left by a killed writer");
  FilePlace place;
  ASSERT_EQ(LocateFile(s.Path("Skrib.dat"), place), kOk);
  EXPECT_EQ(ReplaceFile(place, "skrib.new", "new\r\n"), kOk);
  EXPECT_EQ(s.Read("Skrib.dat"), "new\r\n");
  EXPECT_FALSE(fs::exists(s.dir / "skrib.new"));

  ASSERT_TRUE(SetFileAttributesW((s.dir / "Skrib.dat").c_str(), FILE_ATTRIBUTE_READONLY));
  // A refused replace must leave nothing behind: the old bytes stay in the board and the temporary
  // file is gone.
  EXPECT_EQ(ReplaceFile(place, "skrib.new", "newer\r\n"), kAccessDenied);
  EXPECT_EQ(s.Read("Skrib.dat"), "new\r\n");
  EXPECT_FALSE(fs::exists(s.dir / "skrib.new"));
  Handle h = kNoHandle;
  EXPECT_EQ(Open(s.Path("Skrib.dat"), OpenMode::kWrite, h), kAccessDenied);
}

TEST(WindowsFiles, RenameReplacesAndDeleteRemoves) {
  Scratch s;
  s.Write("a.txt", "A");
  s.Write("b.txt", "B");
  EXPECT_EQ(Rename(s.Path("a.txt"), s.Path("b.txt")), kOk);
  EXPECT_EQ(s.Read("b.txt"), "A");
  // The first rename took a.txt away, so this one fails for want of its source.
  EXPECT_EQ(Rename(s.Path("a.txt"), s.Path("c.txt")), kFileNotFound);
  EXPECT_EQ(Delete(s.Path("b.txt")), kOk);
  EXPECT_EQ(Delete(s.Path("b.txt")), kFileNotFound);
}

}  // namespace

#include "host/lines/line_config.h"
#include "host/real/headless_host.h"

namespace {

TEST(WindowsLines, APortThatIsNotThereIsReportedByName) {
  host::HeadlessHost h;
  for (const char* text : {"tty:COM97", "tty:\\\\.\\COM98"}) {
    host::LineConfig config;
    std::string error;
    ASSERT_TRUE(host::ParseLineConfig(text, config, error)) << error;
    auto line = host::CreateTtyLine(config);
    EXPECT_FALSE(line->Open(h, error)) << text;
    // text + 4 skips "tty:", so the message has to begin with "cannot open COM97" for the first
    // row; rfind from position 0 matches at the start alone.
    EXPECT_EQ(error.rfind(std::string("cannot open ") + (text + 4), 0), 0u) << error;
  }
}

}  // namespace

namespace {

// The Alt+D shell notes the door's directory and goes back to it afterwards.
TEST(WindowsFiles, TheCurrentDirectoryIsNotedWithItsDriveAndGoneBackTo) {
  Scratch s;
  const fs::path before = fs::current_path();
  fs::current_path(s.dir);
  std::string noted;
  ASSERT_EQ(pc::dos::GetCurrentDirectory(noted), kOk);
  EXPECT_EQ(noted.size() >= 3 && noted[1] == ':' && noted[2] == '\\', true) << noted;
  fs::current_path(s.dir / "sub");
  EXPECT_EQ(pc::dos::ChangeDirectory(noted), kOk) << noted;
  EXPECT_EQ(fs::current_path(), s.dir);
  // Windows does not remove a directory that is a process's current one, so the test steps out
  // before Scratch's destructor runs.
  fs::current_path(before);
}

}  // namespace
