// DOS file handles on the Linux file system. Paths are DOS paths: a backslash (or a
// slash) separates components, a leading drive letter and colon are dropped, every
// component is matched without regard to letter case, and a create whose name exists in
// another case reuses that file. Every call answers 0 or a DOS error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pc::dos {

enum Error : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kLockViolation = 33,  // another process holds a lock that conflicts
  kDiskReadError = 100,
  kDiskWriteError = 101,
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kFileNotOpenForOutput = 105,
  kInvalidNumericFormat = 106,
};

enum class OpenMode { kRead, kWrite, kReadWrite };
using Handle = int;
inline constexpr Handle kNoHandle = -1;

// Resolve a DOS path to a Linux path. For an existing file only (forCreate false) a
// missing last component gives 2; a missing directory on the way gives 3.
int MapPath(std::string_view dosPath, bool forCreate, std::string& linuxPath);

int Open(std::string_view dosPath, OpenMode mode, Handle& handle);
int Create(std::string_view dosPath, Handle& handle);  // created empty, or truncated
int Read(Handle handle, void* buffer, size_t count, size_t& got);
int Write(Handle handle, const void* buffer, size_t count);
int Seek(Handle handle, int64_t offset, int whence, int64_t& position);
int Truncate(Handle handle);  // cut the file at the current position
int FileSize(Handle handle, int64_t& size);
int Close(Handle handle);
int Flush(Handle handle);  // to the disk (fsync)
int Rename(std::string_view fromDosPath, std::string_view toDosPath);
int Delete(std::string_view dosPath);

// Whole-file locks for several nodes on one file: shared for readers, exclusive for
// writers; they end with Close or Unlock. TryLock asks once, never waiting in the kernel,
// and answers kLockViolation while another open file holds a conflicting lock.
int TryLock(Handle handle, bool exclusive);
int Unlock(Handle handle);

// Where a file's bytes live: the Linux directory and name of `dosPath`, or, when that is a
// symbolic link, of the file the link finally names, so that a change goes to the target
// and the link stays a link. A missing file is placed where a create would put it; a link
// to nothing, or to anything but a plain file, gives 5.
struct FilePlace {
  std::string dir;     // Linux directory
  std::string name;    // the file's name in it
  std::string dosDir;  // the DOS directory part of the path asked for (for the fault injector)
};
int LocateFile(std::string_view dosPath, FilePlace& place);

// The lock file `lockName` in the place's directory, for Lock and TryLock: opened without
// following a link, created empty when missing and never truncated, so every node locks the
// same inode. A link or anything but a plain file under that name gives 5.
int OpenLockFile(const FilePlace& place, std::string_view lockName, Handle& handle);

// The file at `place` replaced by `bytes` in one step: the bytes go to a new file
// `tempName` beside it (a plain file of that name left by a killed writer is removed
// first; a link or anything else there gives 5), with the old file's mode, owner and
// group as far as this process may set them; they are flushed to the disk, the new file
// is renamed over the old one and the directory is flushed, so a crash leaves one of the
// two whole and a save that was reported stays saved. A file without any write permission
// bit is read-only, as with DOS's read-only attribute: 5, for root too, and nothing changes.
int ReplaceFile(const FilePlace& place, std::string_view tempName, std::string_view bytes);

// Fault injection for tests: asked before each operation; a non-zero answer is returned
// as that operation's error and the operation is not done.
enum class FileOp { kOpen, kCreate, kRead, kWrite, kClose, kRename, kDelete, kSeek };
using FaultInjector = std::function<int(FileOp op, std::string_view dosPathOrEmpty)>;
void SetFaultInjector(FaultInjector injector);

}  // namespace pc::dos
