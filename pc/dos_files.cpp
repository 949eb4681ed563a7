#include "pc/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pc/dos.h"

namespace pc::dos {
namespace {

FaultInjector& Injector() {
  static FaultInjector injector;
  return injector;
}

int Inject(FileOp op, std::string_view path) {
  if (!Injector()) return kOk;
  return Injector()(op, path);
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The entry of `dir` that matches `name`: the exact spelling first, then any case variant
// (the first in sorted order, so the choice is stable). `st` gets the exact name's lstat
// when that finds it, and `statted` says so.
bool FindEntry(const std::string& dir, const std::string& name, std::string& found, struct stat& st, bool& statted) {
  const std::string exact = dir + "/" + name;
  statted = ::lstat(exact.c_str(), &st) == 0;
  if (statted) {
    found = name;
    return true;
  }
  // The listing is read straight into a buffer on the stack: opendir's own buffer is a
  // fresh heap block at each call.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char buffer[8192];
  bool any = false;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      const std::string_view entry(e->d_name);
      if (SameIgnoringCase(entry, name) && (!any || entry < found)) {
        found.assign(entry);
        any = true;
      }
    }
  }
  ::close(fd);
  return any;
}

bool FindEntry(const std::string& dir, const std::string& name, std::string& found) {
  struct stat st;
  bool statted;
  return FindEntry(dir, name, found, st, statted);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenError(int err) {
  switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return kAccessDenied;
    default: return kAccessDenied;
  }
}

}  // namespace

void SetFaultInjector(FaultInjector injector) { Injector() = std::move(injector); }

namespace {

// MapPath, also giving the last component's lstat when the lookup made one (`statted`).
int MapPathStat(std::string_view dosPath, bool forCreate, std::string& linuxPath, struct stat& lastStat, bool& statted) {
  statted = false;
  std::string_view p = dosPath;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) p.remove_prefix(2);
  if (p.empty()) return kFileNotFound;

  const bool absolute = p.front() == '\\' || p.front() == '/';
  std::vector<std::string> parts;
  std::string part;
  for (char c : p) {
    if (c == '\\' || c == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  const bool endsWithSeparator = part.empty();
  if (!part.empty()) parts.push_back(part);

  std::string dir = absolute ? RootDirectory() : std::string(".");
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir == "/") dir.clear();  // so that joining gives "/name"

  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size() && !endsWithSeparator;
    const std::string& name = parts[i];
    const std::string base = dir.empty() ? std::string("/") : dir;
    if (name == "." || name == "..") {
      dir = (dir.empty() ? std::string() : dir) + "/" + name;
      continue;
    }
    std::string found;
    if (FindEntry(base, name, found, lastStat, statted)) {
      dir = (dir.empty() ? std::string() : dir) + "/" + found;
      if (!last) statted = false;
      if (!last && !IsDirectory(dir)) return kPathNotFound;
      continue;
    }
    if (!last) return kPathNotFound;
    if (!forCreate) return kFileNotFound;
    dir = (dir.empty() ? std::string() : dir) + "/" + name;
  }
  if (dir.empty()) dir.assign(1, '/');
  if (dir.compare(0, 2, "./") == 0) dir = dir.substr(2);
  linuxPath = dir.empty() ? std::string(".") : dir;
  return kOk;
}

}  // namespace

int MapPath(std::string_view dosPath, bool forCreate, std::string& linuxPath) {
  struct stat st;
  bool statted;
  return MapPathStat(dosPath, forCreate, linuxPath, st, statted);
}

namespace {

// DOS has no pipes or sockets among its files: one planted where a file belongs (a FIFO
// named Skrib.dat) would hold the door in open or read for good. It was opened without
// blocking; a directory (which opens for reading) is no file either; anything else goes
// on as a file does, blocking again. `st` gets what the file is.
int RefuseNoFile(int fd, int openFlags, struct stat& st) {
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  // F_SETFL sets only the status flags (O_NONBLOCK among them) and ignores the access mode.
  ::fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK);
  return kOk;
}

bool PlainOrNull(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return true;
  struct stat null {};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
}

}  // namespace

// DOS refuses to open a directory as a file: for writing the kernel answers EISDIR, for
// reading RefuseNoFile sees it, both 5.
int Open(std::string_view dosPath, OpenMode mode, Handle& handle) {
  handle = kNoHandle;
  if (int err = Inject(FileOp::kOpen, dosPath)) return err;
  std::string path;
  if (int err = MapPath(dosPath, false, path)) return err;
  const int flags = (mode == OpenMode::kRead ? O_RDONLY : mode == OpenMode::kWrite ? O_WRONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) return OpenError(errno);
  struct stat st;
  if (int err = RefuseNoFile(fd, flags, st)) return err;
  // Reading takes a plain file or the null device (DOS's NUL) only: another device (a
  // terminal nobody types on, say) named as a drop file would hold the door in a read
  // without bound.
  if (mode == OpenMode::kRead && !PlainOrNull(st)) {
    ::close(fd);
    return kAccessDenied;
  }
  handle = fd;
  return kOk;
}

int Create(std::string_view dosPath, Handle& handle) {
  handle = kNoHandle;
  if (int err = Inject(FileOp::kCreate, dosPath)) return err;
  std::string path;
  if (int err = MapPath(dosPath, true, path)) return err;
  constexpr int kFlags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK;
  const int fd = ::open(path.c_str(), kFlags, 0666);
  if (fd < 0) return errno == ENOENT ? kPathNotFound : OpenError(errno);
  struct stat st;
  if (int err = RefuseNoFile(fd, kFlags, st)) return err;
  handle = fd;
  return kOk;
}

int Read(Handle handle, void* buffer, size_t count, size_t& got) {
  got = 0;
  if (int err = Inject(FileOp::kRead, {})) return err;
  if (handle < 0) return kInvalidHandle;
  for (;;) {
    const ssize_t n = ::read(handle, buffer, count);
    if (n >= 0) {
      got = static_cast<size_t>(n);
      return kOk;
    }
    if (errno == EINTR) continue;
    return errno == EBADF ? kInvalidHandle : errno == EISDIR ? kAccessDenied : kDiskReadError;
  }
}

int Write(Handle handle, const void* buffer, size_t count) {
  if (int err = Inject(FileOp::kWrite, {})) return err;
  if (handle < 0) return kInvalidHandle;
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = ::write(handle, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EBADF ? kInvalidHandle : kDiskWriteError;
    }
    if (n == 0) return kDiskWriteError;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return kOk;
}

int Seek(Handle handle, int64_t offset, int whence, int64_t& position) {
  if (int err = Inject(FileOp::kSeek, {})) return err;
  const off_t r = ::lseek(handle, offset, whence);
  if (r < 0) return errno == EBADF ? kInvalidHandle : kDiskReadError;
  position = r;
  return kOk;
}

int Truncate(Handle handle) {
  const off_t here = ::lseek(handle, 0, SEEK_CUR);
  if (here < 0) return kInvalidHandle;
  if (::ftruncate(handle, here) != 0) return kDiskWriteError;
  return kOk;
}

int FileSize(Handle handle, int64_t& size) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return kInvalidHandle;
  size = st.st_size;
  return kOk;
}

int Close(Handle handle) {
  if (int err = Inject(FileOp::kClose, {})) {
    if (handle >= 0) ::close(handle);
    return err;
  }
  if (handle < 0) return kInvalidHandle;
  if (::close(handle) != 0) return errno == EBADF ? kInvalidHandle : kDiskWriteError;
  return kOk;
}

int Flush(Handle handle) {
  if (::fsync(handle) != 0 && errno != EINVAL && errno != EROFS) return kDiskWriteError;
  return kOk;
}

int Rename(std::string_view fromDosPath, std::string_view toDosPath) {
  if (int err = Inject(FileOp::kRename, fromDosPath)) return err;
  std::string from, to;
  if (int err = MapPath(fromDosPath, false, from)) return err;
  if (int err = MapPath(toDosPath, true, to)) return err;
  if (::rename(from.c_str(), to.c_str()) != 0) return OpenError(errno);
  return kOk;
}

int Delete(std::string_view dosPath) {
  if (int err = Inject(FileOp::kDelete, dosPath)) return err;
  std::string path;
  if (int err = MapPath(dosPath, false, path)) return err;
  if (::unlink(path.c_str()) != 0) return OpenError(errno);
  return kOk;
}

int TryLock(Handle handle, bool exclusive) {
  while (::flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return kLockViolation;
    if (errno != EINTR) return kAccessDenied;
  }
  return kOk;
}

int Unlock(Handle handle) { return ::flock(handle, LOCK_UN) == 0 ? kOk : kInvalidHandle; }

namespace {

std::string DosDirectoryPart(std::string_view dosPath) {
  const size_t cut = dosPath.find_last_of("\\/:");
  return cut == std::string_view::npos ? std::string() : std::string(dosPath.substr(0, cut + 1));
}

void SplitLinuxPath(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir = ".";
    name = path;
  } else {
    dir = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// `name` in `dir` as the DOS layer spells it: an existing entry in any case, else as given.
std::string EntryPath(const std::string& dir, std::string_view name) {
  std::string found(name);
  FindEntry(dir, std::string(name), found);
  return Join(dir, found);
}

// A best effort: the rename is done whatever this answers, so a failure cannot undo the
// save; it only makes a power loss right afterwards able to bring back the old board.
void FlushDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The new file takes the old one's owner and group where this process may give them (root
// may; a member of the old group may give that) and then its mode, after the owner, since
// a change of owner clears the set-id bits.
int CopyOwnerAndMode(int fd, const struct stat& old) {
  struct stat now;
  if (::fstat(fd, &now) != 0) return kAccessDenied;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 && now.st_gid != old.st_gid) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  }
  return ::fchmod(fd, old.st_mode & 07777) == 0 ? kOk : kAccessDenied;
}

}  // namespace

namespace {

// The owners of the links from `path` on, up to the first name that is no link.
bool LinkOwners(std::string path, std::vector<uid_t>& owners) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISLNK(st.st_mode)) return true;
    owners.push_back(st.st_uid);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = '\0';
    if (target[0] == '/') {
      path = target;
    } else {
      std::string dir, name;
      SplitLinuxPath(path, dir, name);
      path = Join(dir, target);
    }
  }
  return false;  // a loop
}

}  // namespace

int LocateFile(std::string_view dosPath, FilePlace& place) {
  place = FilePlace{};
  place.dosDir = DosDirectoryPart(dosPath);
  std::string path;
  struct stat st;
  bool statted;
  if (int err = MapPathStat(dosPath, true, path, st, statted)) return err;
  if (!statted) statted = ::lstat(path.c_str(), &st) == 0;  // a case variant, or a new file
  if (statted && S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    std::vector<uid_t> owners;
    // A link to nothing would have a save create whatever file it names.
    if (!LinkOwners(path, owners) || !::realpath(path.c_str(), target) || ::stat(target, &st) != 0 ||
        !S_ISREG(st.st_mode))
      return kAccessDenied;
    // As the kernel's protected_symlinks rule has it: a link is followed only when its
    // owner is root, this process's user or the owner of the file it leads to, so that
    // a link planted in the board's directory cannot have a door run as root replace
    // (or show a caller) a file that the planter could not write (or read) himself.
    for (uid_t owner : owners) {
      if (owner != 0 && owner != ::geteuid() && owner != st.st_uid) return kAccessDenied;
    }
    path = target;
  }
  SplitLinuxPath(path, place.dir, place.name);
  return kOk;
}

int OpenLockFile(const FilePlace& place, std::string_view lockName, Handle& handle) {
  handle = kNoHandle;
  const std::string label = place.dosDir + std::string(lockName);
  if (int err = Inject(FileOp::kOpen, label)) return err;
  const std::string path = EntryPath(place.dir, lockName);
  // O_NONBLOCK: a FIFO under the lock's name must not hold the door in open.
  constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), kOpenFlags);
    if (fd < 0 && errno == ENOENT) {
      if (int err = Inject(FileOp::kCreate, label)) return err;
      fd = ::open(path.c_str(), kOpenFlags | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // another node made it first: open that one
      if (fd < 0) return errno == ENOENT ? kPathNotFound : OpenError(errno);
    }
    if (fd < 0) return OpenError(errno);  // ELOOP: a link, refused
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return kAccessDenied;
    }
    handle = fd;
    return kOk;
  }
  return kAccessDenied;
}

int ReplaceFile(const FilePlace& place, std::string_view tempName, std::string_view bytes) {
  const std::string target = Join(place.dir, place.name);
  struct stat old;
  const bool hadOld = ::lstat(target.c_str(), &old) == 0;
  if (hadOld && (!S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0)) return kAccessDenied;

  const std::string label = place.dosDir + std::string(tempName);
  const std::string tempPath = EntryPath(place.dir, tempName);
  struct stat leftover;
  if (::lstat(tempPath.c_str(), &leftover) == 0) {
    if (!S_ISREG(leftover.st_mode)) return kAccessDenied;  // a planted link, a directory ...
    if (int err = Inject(FileOp::kDelete, label)) return err;
    if (::unlink(tempPath.c_str()) != 0 && errno != ENOENT) return OpenError(errno);
  }
  const std::string newPath = Join(place.dir, std::string(tempName));

  if (int err = Inject(FileOp::kCreate, label)) return err;
  // Private until it has the old file's owner and mode.
  const int fd = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, hadOld ? 0600 : 0666);
  if (fd < 0) return errno == ENOENT ? kPathNotFound : OpenError(errno);
  int err = hadOld ? CopyOwnerAndMode(fd, old) : kOk;
  if (!err) err = Write(fd, bytes.data(), bytes.size());
  if (!err) err = Flush(fd);
  const int closeErr = Close(fd);
  if (!err) err = closeErr;
  if (!err) err = Inject(FileOp::kRename, label);
  if (!err && ::rename(newPath.c_str(), target.c_str()) != 0) err = OpenError(errno);
  if (err) {
    ::unlink(newPath.c_str());
    return err;
  }
  FlushDirectory(place.dir);
  return kOk;
}

}  // namespace pc::dos
