// The DOS file layer's lookups and opens against the plain way of making them: a name
// found by listing the directory with readdir, a file opened after a stat of what the path
// names. Every answer (error, mapped path, the handle's blocking mode) must be the same,
// whatever lies under the name, and a change between two lookups is always seen.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using namespace pc::dos;
using skribtest::ScratchDir;
using skribtest::SimMachine;

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The name in the current directory as a plain lookup finds it: the exact spelling, else
// the first case variant in sorted order; "" when there is none.
std::string PlainFind(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) == 0) return name;
  DIR* d = ::opendir(".");
  if (!d) return "";
  std::string found;
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (SameIgnoringCase(entry, name) && (found.empty() || entry < found)) found = entry;
  }
  ::closedir(d);
  return found;
}

int PlainOpenError(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    default: return kAccessDenied;
  }
}

bool IsNull(const struct stat& st) {
  struct stat null {};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev;
}

// Open and Create made the plain way: a stat refuses a directory before the open, a second
// look at the open file refuses a pipe, a socket and (for reading) any device but NUL.
int PlainOpen(const std::string& dosPath, int mode /* 0 read, 1 write, 2 both, 3 create */, int& fd) {
  fd = -1;
  std::string path;
  if (int err = MapPath(dosPath, mode == 3, path)) return err;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
  const int access = mode == 0 ? O_RDONLY : mode == 1 ? O_WRONLY : O_RDWR;
  fd = ::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK | (mode == 3 ? O_CREAT | O_TRUNC : 0), 0666);
  if (fd < 0) return mode == 3 && errno == ENOENT ? kPathNotFound : PlainOpenError(errno);
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (mode == 0 && !S_ISREG(st.st_mode) && !IsNull(st))) {
    ::close(fd);
    fd = -1;
    return kAccessDenied;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return kOk;
}

void MakeSocket(const std::string& path) {
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(s);  // the socket file stays
}

// What lies under each name of the table (each a case variant of what the door asks for,
// so the listing is read as well as the exact lstat made).
void Furnish(const ScratchDir& dir) {
  dir.Write("plain.dat", "bytes");
  dir.Write("Mixed.Dat", "bytes");
  dir.Write("ro.dat", "bytes");
  ::chmod("ro.dat", 0444);
  ::mkdir("folder", 0755);
  ::mkfifo("pipe.dat", 0644);
  MakeSocket(dir.path() + "/sock.dat");
  ::symlink("plain.dat", "tofile.lnk");
  ::symlink("folder", "todir.lnk");
  ::symlink("nowhere", "dangling.lnk");
  ::symlink("/dev/null", "null.lnk");
  ::symlink("/dev/zero", "zero.lnk");
}

const char* const kNames[] = {
    "plain.dat", "PLAIN.DAT", "mixed.dat", "Mixed.Dat", "MIXED.DAT", "ro.dat",     "folder",    "FOLDER",
    "pipe.dat",  "sock.dat",  "tofile.lnk", "TODIR.LNK", "dangling.lnk", "null.lnk", "ZERO.LNK", "missing.dat",
    "folder\\x", "plain.dat\\x", "nodir\\plain.dat", "C:plain.dat", "\\PLAIN.DAT",  ".",  "..",  "folder\\",
};

TEST(DosLookup, OpenAndCreateAnswerAsThePlainWay) {
  for (int mode = 0; mode <= 3; ++mode) {
    for (const char* name : kNames) {
      SCOPED_TRACE(testing::Message() << name << ", mode " << mode);
      SimMachine m;
      ScratchDir dir;
      SetRootDirectory(dir.path());
      Furnish(dir);
      int plainFd;
      const int plain = PlainOpen(name, mode, plainFd);
      const int plainFlags = plainFd >= 0 ? ::fcntl(plainFd, F_GETFL) : -1;
      if (plainFd >= 0) ::close(plainFd);
      // The plain create made or truncated the file: furnish again for the layer's turn.
      ScratchDir again;
      SetRootDirectory(again.path());
      Furnish(again);
      Handle h = kNoHandle;
      const int answer = mode == 3 ? Create(name, h) : Open(name, mode == 0 ? OpenMode::kRead : mode == 1 ? OpenMode::kWrite : OpenMode::kReadWrite, h);
      EXPECT_EQ(answer, plain);
      EXPECT_EQ(h >= 0, answer == kOk);
      if (h >= 0) {
        EXPECT_EQ(::fcntl(h, F_GETFL), plainFlags);  // blocking again, the same access
        Close(h);
      }
    }
  }
}

TEST(DosLookup, LocateFileAnswersAsThePlainWay) {
  for (const char* name : kNames) {
    SCOPED_TRACE(name);
    SimMachine m;
    ScratchDir dir;
    SetRootDirectory(dir.path());
    Furnish(dir);
    std::string path;
    const int mapped = MapPath(name, true, path);
    FilePlace place;
    const int answer = LocateFile(name, place);
    if (mapped != kOk) {
      EXPECT_EQ(answer, mapped);
      continue;
    }
    struct stat st;
    const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    char target[PATH_MAX];
    const bool toFile = link && ::realpath(path.c_str(), target) && ::stat(target, &st) == 0 && S_ISREG(st.st_mode);
    EXPECT_EQ(answer, link && !toFile ? kAccessDenied : kOk);
    if (answer != kOk) continue;
    const std::string whole = place.dir == "/" ? "/" + place.name : place.dir + "/" + place.name;
    EXPECT_EQ(whole, toFile ? std::string(target) : path.find('/') == std::string::npos ? "./" + path : path);
  }
}

// A listing longer than one read of the directory, names that exist only as case variants
// (among them the last entries written), and the directory changed between lookups.
TEST(DosLookup, CaseVariantsFoundAsAPlainListingFindsThem) {
  SimMachine m;
  ScratchDir dir;
  SetRootDirectory(dir.path());
  for (int i = 0; i < 400; ++i) {
    char name[80];
    std::snprintf(name, sizeof name, "a-long-name-to-fill-the-listing-%04d.Txt", i);
    dir.Write(name, "x");
  }
  dir.Write("Zeta.dat", "1");
  dir.Write("ZETA.DAT", "2");
  dir.Write("zeta.DAT", "3");
  const std::vector<std::string> asked = {"zeta.dat", "Zeta.dat", "zEtA.DaT", "A-LONG-NAME-TO-FILL-THE-LISTING-0399.TXT",
                                          "a-long-name-to-fill-the-listing-0000.txt", "gone.dat", "GONE.DAT", "new.dat"};
  auto compare = [&](const char* when) {
    for (const std::string& name : asked) {
      SCOPED_TRACE(testing::Message() << when << ": " << name);
      const std::string plain = PlainFind(name);
      std::string path;
      const int answer = MapPath(name, false, path);
      EXPECT_EQ(answer, plain.empty() ? kFileNotFound : kOk);
      if (answer == kOk) {
        EXPECT_EQ(path, plain);
      }
    }
  };
  compare("first");
  EXPECT_EQ(PlainFind("zeta.dat"), "ZETA.DAT");
  dir.Write("Gone.Dat", "g");
  dir.Write("NEW.dat", "n");
  compare("after two creates");
  ASSERT_EQ(::rename("ZETA.DAT", "zz.dat"), 0);
  ASSERT_EQ(::unlink("Gone.Dat"), 0);
  compare("after a rename and a delete");
  EXPECT_EQ(PlainFind("zeta.dat"), "Zeta.dat");
  Handle h;
  EXPECT_EQ(Open("gone.dat", OpenMode::kRead, h), kFileNotFound);
}

}  // namespace
