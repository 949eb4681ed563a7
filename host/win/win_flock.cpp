// flock(2) for the shared code's C runtime descriptors (the event log), through
// LockFileEx on the descriptor's file handle: the whole file, shared or exclusive.
#include <windows.h>

#include <io.h>

#include <cerrno>
#include <string>

#include "host/win/posix_compat.h"

// LOCK_SH has no flag of its own: without LOCK_EX the request is a shared lock, and without
// LOCK_NB the call waits until the lock is free.
int flock(int fd, int operation) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // The zeroed offset starts the range at byte 0, and MAXDWORD in both length halves carries it
  // past the end of the file, so bytes appended later are covered too. UnlockFileEx must name
  // exactly the range that was locked.
  OVERLAPPED at{};
  BOOL ok;
  if (operation & LOCK_UN) {
    ok = UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &at);
  } else {
    DWORD flags = (operation & LOCK_EX) ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if (operation & LOCK_NB) flags |= LOCKFILE_FAIL_IMMEDIATELY;
    ok = LockFileEx(h, flags, 0, MAXDWORD, MAXDWORD, &at);
  }
  if (!ok) {
    errno = GetLastError() == ERROR_LOCK_VIOLATION ? EWOULDBLOCK : EINVAL;
    return -1;
  }
  return 0;
}

int link(const char* existing, const char* newName) {
  auto wide = [](const char* text) {
    // With length -1 the count includes the closing null. A failed conversion gives 0, and the
    // one-character buffer then reads as an empty name.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    return out;
  };
  // CreateHardLinkW takes the new name first, the reverse of link.
  if (CreateHardLinkW(wide(newName).c_str(), wide(existing).c_str(), nullptr)) return 0;
  const DWORD e = GetLastError();
  errno = e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? EEXIST : e == ERROR_FILE_NOT_FOUND ? ENOENT : EPERM;
  return -1;
}
