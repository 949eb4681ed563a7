// DOS file handles on Windows: DOS paths are Windows paths already (the drive letter
// kept, names matched without regard to case by the file system), and Windows' own
// error numbers for a missing file or path, too many open files, a denied access and a
// bad handle are DOS's. Handles are the C runtime's, in binary mode.
#include <windows.h>
#undef ReplaceFile  // windows.h's name for ReplaceFileW; here it is this layer's own

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "pc/dos.h"
#include "pc/dos_files.h"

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

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

bool IsDirectory(const std::string& path) {
  const DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows' error of the last failed call as DOS's: the low numbers are the same.
int FromWindows(DWORD error, int otherwise) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return kAccessDenied;
    case ERROR_INVALID_HANDLE: return kInvalidHandle;
    default: return otherwise;
  }
}

// The C runtime keeps the Windows error of a failed call in _doserrno.
int RuntimeError(int otherwise) {
  const unsigned long doserr = _doserrno;
  if (doserr != 0) return FromWindows(static_cast<DWORD>(doserr), otherwise);
  return errno == EBADF ? kInvalidHandle : errno == ENOENT ? kFileNotFound : otherwise;
}

// NUL, in any letter case, with or without a directory or an extension before it, as
// Windows has it.
bool IsNullDevice(const std::string& path) {
  const size_t cut = path.find_last_of(":\\");
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  name = name.substr(0, name.find('.'));
  return name.size() == 3 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'u' && (name[2] | 0x20) == 'l';
}

HANDLE OsHandle(Handle handle) { return reinterpret_cast<HANDLE>(_get_osfhandle(handle)); }

int OpenFlags(OpenMode mode) {
  return (mode == OpenMode::kRead ? _O_RDONLY : mode == OpenMode::kWrite ? _O_WRONLY : _O_RDWR) | _O_BINARY |
         _O_NOINHERIT;
}

}  // namespace

void SetFaultInjector(FaultInjector injector) { Injector() = std::move(injector); }

int MapPath(std::string_view dosPath, bool forCreate, std::string& windowsPath) {
  std::string path(dosPath);
  for (char& c : path)
    if (c == '/') c = '\\';
  // A root directory set for the process (the tests' and the fuzzers' scratch
  // directory) confines absolute paths as on Linux: the drive goes, the rest is under it.
  if (RootDirectory() != "/") {
    std::string_view p = path;
    if (p.size() >= 2 && p[1] == ':') p.remove_prefix(2);
    if (!p.empty() && p.front() == '\\') path = RootDirectory() + std::string(p);
  }
  if (path.empty()) return kFileNotFound;
  const bool endsWithSeparator = path.back() == '\\';
  // The directory it is in: everything up to the last separator (or the drive's colon).
  const size_t cut = path.find_last_of(":\\", endsWithSeparator ? path.size() - 2 : std::string::npos);
  const std::string parent = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  if (Attributes(path) != INVALID_FILE_ATTRIBUTES) {
    windowsPath = path;
    return kOk;
  }
  if (!IsDirectory(parent)) return kPathNotFound;
  if (!forCreate || endsWithSeparator) return endsWithSeparator ? kPathNotFound : kFileNotFound;
  windowsPath = path;
  return kOk;
}

int Open(std::string_view dosPath, OpenMode mode, Handle& handle) {
  handle = kNoHandle;
  if (int err = Inject(FileOp::kOpen, dosPath)) return err;
  std::string path;
  if (int err = MapPath(dosPath, false, path)) return err;
  if (IsDirectory(path)) return kAccessDenied;  // DOS refuses to open a directory as a file
  // DOS's read-only attribute refuses writing, to every user (wine running as root on
  // Linux would otherwise let the write through).
  if (mode != OpenMode::kRead && (Attributes(path) & FILE_ATTRIBUTE_READONLY)) return kAccessDenied;
  // Other nodes may read, write and rename beside this one, as on DOS with SHARE.
  _doserrno = 0;
  const int fd = _wsopen(Wide(path).c_str(), OpenFlags(mode), _SH_DENYNO, 0);
  if (fd < 0) return RuntimeError(kAccessDenied);
  // A pipe, a device or a socket where a file belongs (\\.\pipe\..., CON, a COM port)
  // is refused, as DOS refuses a directory: a read there could hold the door. The null
  // device stays readable, as DOS's NUL.
  const DWORD type = GetFileType(OsHandle(fd));
  if (type != FILE_TYPE_DISK && !(type == FILE_TYPE_CHAR && mode == OpenMode::kRead && IsNullDevice(path))) {
    _close(fd);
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
  if (IsDirectory(path)) return kAccessDenied;
  const DWORD a = Attributes(path);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) return kAccessDenied;
  _doserrno = 0;
  const int fd = _wsopen(Wide(path).c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                         _S_IREAD | _S_IWRITE);
  if (fd < 0) return RuntimeError(kAccessDenied);  // a read-only file stays as it is: 5
  handle = fd;
  return kOk;
}

int Read(Handle handle, void* buffer, size_t count, size_t& got) {
  got = 0;
  if (int err = Inject(FileOp::kRead, {})) return err;
  if (handle < 0) return kInvalidHandle;
  const int n = _read(handle, buffer, static_cast<unsigned>(std::min<size_t>(count, 1u << 30)));
  if (n < 0) return errno == EBADF ? kInvalidHandle : kDiskReadError;
  got = static_cast<size_t>(n);
  return kOk;
}

int Write(Handle handle, const void* buffer, size_t count) {
  if (int err = Inject(FileOp::kWrite, {})) return err;
  if (handle < 0) return kInvalidHandle;
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int n = _write(handle, p, static_cast<unsigned>(std::min<size_t>(count, 1u << 30)));
    if (n < 0) return errno == EBADF ? kInvalidHandle : kDiskWriteError;
    if (n == 0) return kDiskWriteError;
    p += n;
    count -= static_cast<size_t>(n);
  }
  return kOk;
}

int Seek(Handle handle, int64_t offset, int whence, int64_t& position) {
  if (int err = Inject(FileOp::kSeek, {})) return err;
  const int64_t r = _lseeki64(handle, offset, whence);
  if (r < 0) return errno == EBADF ? kInvalidHandle : kDiskReadError;
  position = r;
  return kOk;
}

int Truncate(Handle handle) {
  const int64_t here = _lseeki64(handle, 0, SEEK_CUR);
  if (here < 0) return kInvalidHandle;
  if (_chsize_s(handle, here) != 0) return kDiskWriteError;
  return kOk;
}

int FileSize(Handle handle, int64_t& size) {
  struct _stat64 st;
  if (_fstat64(handle, &st) != 0) return kInvalidHandle;
  size = st.st_size;
  return kOk;
}

int Close(Handle handle) {
  if (int err = Inject(FileOp::kClose, {})) {
    if (handle >= 0) _close(handle);
    return err;
  }
  if (handle < 0) return kInvalidHandle;
  if (_close(handle) != 0) return errno == EBADF ? kInvalidHandle : kDiskWriteError;
  return kOk;
}

int Flush(Handle handle) {
  if (_commit(handle) != 0 && errno == EBADF) return kInvalidHandle;
  return kOk;
}

int Rename(std::string_view fromDosPath, std::string_view toDosPath) {
  if (int err = Inject(FileOp::kRename, fromDosPath)) return err;
  std::string from, to;
  if (int err = MapPath(fromDosPath, false, from)) return err;
  if (int err = MapPath(toDosPath, true, to)) return err;
  // Over an existing file in one step, as rename(2) does; written through, so that the
  // new name is on the disk when the call returns.
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return FromWindows(GetLastError(), kAccessDenied);
  return kOk;
}

int Delete(std::string_view dosPath) {
  if (int err = Inject(FileOp::kDelete, dosPath)) return err;
  std::string path;
  if (int err = MapPath(dosPath, false, path)) return err;
  if (!DeleteFileW(Wide(path).c_str())) return FromWindows(GetLastError(), kAccessDenied);
  return kOk;
}

int TryLock(Handle handle, bool exclusive) {
  HANDLE h = OsHandle(handle);
  if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
  OVERLAPPED at{};
  // The whole file, however long it grows: the largest range there is. Asked once: a lock
  // another handle holds answers at once with ERROR_LOCK_VIOLATION.
  const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
  if (LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &at)) return kOk;
  const DWORD e = GetLastError();
  return e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? kLockViolation : FromWindows(e, kAccessDenied);
}

int Unlock(Handle handle) {
  HANDLE h = OsHandle(handle);
  if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
  OVERLAPPED at{};
  return UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &at) ? kOk : kInvalidHandle;
}

namespace {

// The DOS directory part of a path, for the fault injector's labels: up to the last
// separator or the drive's colon.
std::string DosDirectoryPart(std::string_view dosPath) {
  const size_t cut = dosPath.find_last_of(":\\/");
  return cut == std::string_view::npos ? std::string() : std::string(dosPath.substr(0, cut + 1));
}

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty() || dir == ".") return std::string(name);
  const char last = dir.back();
  return last == '\\' || last == '/' || last == ':' ? dir + std::string(name) : dir + "\\" + std::string(name);
}

// A symbolic link or junction: a reparse point.
bool IsReparsePoint(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

int LocateFile(std::string_view dosPath, FilePlace& place) {
  place = FilePlace{};
  place.dosDir = DosDirectoryPart(dosPath);
  std::string path;
  if (int err = MapPath(dosPath, true, path)) return err;
  // Links are refused rather than followed: on Windows who made a link is not the rule
  // that says whether it may be followed, and a board never needs one.
  const DWORD a = Attributes(path);
  if (IsReparsePoint(a) || (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))) return kAccessDenied;
  const size_t cut = path.find_last_of(":\\");
  place.dir = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  place.name = cut == std::string::npos ? path : path.substr(cut + 1);
  return kOk;
}

int OpenLockFile(const FilePlace& place, std::string_view lockName, Handle& handle) {
  handle = kNoHandle;
  const std::string label = place.dosDir + std::string(lockName);
  if (int err = Inject(FileOp::kOpen, label)) return err;
  const std::string path = Join(place.dir, lockName);
  const DWORD before = Attributes(path);
  if (before == INVALID_FILE_ATTRIBUTES) {
    if (int err = Inject(FileOp::kCreate, label)) return err;
  } else if (IsReparsePoint(before) || (before & FILE_ATTRIBUTE_DIRECTORY)) {
    return kAccessDenied;
  }
  // Made empty when missing, never truncated, so every node locks the same file; a link
  // under its name is opened as itself (and refused), not followed.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FromWindows(GetLastError(), kAccessDenied);
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(h);
    return kAccessDenied;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return kTooManyOpenFiles;
  }
  handle = fd;
  return kOk;
}

constexpr DWORD kReplaceRetryMillis = 2000;

int ReplaceFile(const FilePlace& place, std::string_view tempName, std::string_view bytes) {
  const std::string target = Join(place.dir, place.name);
  const DWORD old = Attributes(target);
  // The read-only attribute is DOS's: the board stays as it is.
  if (old != INVALID_FILE_ATTRIBUTES &&
      (IsReparsePoint(old) || (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))))
    return kAccessDenied;

  const std::string label = place.dosDir + std::string(tempName);
  const std::string tempPath = Join(place.dir, tempName);
  const DWORD leftover = Attributes(tempPath);
  if (leftover != INVALID_FILE_ATTRIBUTES) {
    if (IsReparsePoint(leftover) || (leftover & FILE_ATTRIBUTE_DIRECTORY)) return kAccessDenied;
    if (int err = Inject(FileOp::kDelete, label)) return err;
    if (!DeleteFileW(Wide(tempPath).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
      return FromWindows(GetLastError(), kAccessDenied);
  }
  if (int err = Inject(FileOp::kCreate, label)) return err;
  HANDLE h = CreateFileW(Wide(tempPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FromWindows(GetLastError(), kAccessDenied);
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(Wide(tempPath).c_str());
    return kTooManyOpenFiles;
  }
  int err = Write(fd, bytes.data(), bytes.size());
  if (!err && !FlushFileBuffers(h)) err = kDiskWriteError;
  const int closeErr = Close(fd);
  if (!err) err = closeErr;
  if (!err) err = Inject(FileOp::kRename, label);
  // Over the old board in one step, written through before the call returns. Windows
  // refuses to replace a file that any process has open (5, whatever it shares), and to
  // move one opened without FILE_SHARE_DELETE (32): a virus scanner or a backup looking
  // at the new or the old board for a moment. Tried again for up to two seconds, then the
  // error stands and the old board is as it was.
  if (!err) {
    DWORD wait = 1;
    for (DWORD waited = 0;; waited += wait, wait = std::min<DWORD>(wait * 2, 50)) {
      if (MoveFileExW(Wide(tempPath).c_str(), Wide(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        break;
      const DWORD e = GetLastError();
      if ((e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) || waited >= kReplaceRetryMillis) {
        err = FromWindows(e, kAccessDenied);
        break;
      }
      Sleep(wait);
    }
  }
  if (err) {
    DeleteFileW(Wide(tempPath).c_str());
    return err;
  }
  return kOk;
}

}  // namespace pc::dos
