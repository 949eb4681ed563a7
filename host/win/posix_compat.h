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

// A handle the C runtime does not pass to child processes (the sysop's shell).
#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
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
// Whole-file locks on a C runtime descriptor through LockFileEx (host/win/win_files.cpp).
int flock(int fd, int operation);
}
#endif

#endif  // _WIN32
