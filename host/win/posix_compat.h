// The few POSIX names the shared code uses for plain files, in their Windows form; the
// Windows build includes this ahead of every source (cmake/windows.cmake). Sockets,
// terminals, waits and processes are not here: those have their own Windows host files.
#pragma once
#ifdef _WIN32

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <time.h>

#ifdef __cplusplus
#include <cerrno>
#include <cstring>
#include <string>
#endif

// A handle the C runtime does not pass to child processes (the sysop's shell), and in
// binary mode, as every POSIX descriptor is: the C runtime's default stays text mode even
// with mingw-w64's binmode.o linked (measured: _fmode is 0), and a text-mode descriptor
// writes LF as CR LF and ends a read at Ctrl-Z. Every open of the shared code names it.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif

// Symbolic links on Windows need an administrator or developer mode to make; CreateFile
// follows them, and the door's files are opened without this refusal there.
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
// Disk files never block on Windows; a directory is not opened as a file there.
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef F_GETFL
#define F_GETFL 3
#define F_SETFL 4
#endif

#ifndef LOCK_SH
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#endif

#ifdef __cplusplus
extern "C++" {
// localtime_r's arguments in the other order, and the other answer.
inline struct tm* localtime_r(const time_t* t, struct tm* out) {
  return localtime_s(out, t) == 0 ? out : nullptr;
}
// A new directory from a XXXXXX pattern, made by this call (not one that was there).
inline char* mkdtemp(char* pattern) {
  const size_t n = strlen(pattern);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(pattern, n);
    if (_mktemp_s(name.data(), n + 1) != 0) return nullptr;
    if (_mkdir(name.c_str()) == 0) {
      memcpy(pattern, name.data(), n);
      return pattern;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}
// The file-status flags of a descriptor: none to read, none to change (O_NONBLOCK is 0).
inline int fcntl(int, int, ...) { return 0; }
inline int fsync(int fd) { return _commit(fd); }
inline int lstat(const char* path, struct stat* st) { return stat(path, st); }
// A read at an offset; the descriptor's position moves, which the shared code's readers
// (each with its own descriptor) do not rely on.
inline long pread(int fd, void* buffer, size_t count, long long offset) {
  if (_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return _read(fd, buffer, static_cast<unsigned>(count));
}
// A second name for a file (CreateHardLinkW, host/win/win_flock.cpp).
int link(const char* existing, const char* newName);
// Whole-file locks on a C runtime descriptor through LockFileEx (host/win/win_files.cpp).
int flock(int fd, int operation);
}
#endif

#endif  // _WIN32
