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
// writers; they block until granted and end with Close or Unlock.
int Lock(Handle handle, bool exclusive);
int Unlock(Handle handle);

// Fault injection for tests: asked before each operation; a non-zero answer is returned
// as that operation's error and the operation is not done.
enum class FileOp { kOpen, kCreate, kRead, kWrite, kClose, kRename, kDelete, kSeek };
using FaultInjector = std::function<int(FileOp op, std::string_view dosPathOrEmpty)>;
void SetFaultInjector(FaultInjector injector);

}  // namespace pc::dos
