// A second process for the tests that need one, the same on Linux (fork and exec) and on
// Windows (CreateProcess): another node saving into the board, another holder of its lock
// or of its data file, or one of this build's programs run as a sysop would run it.
//
// A role is a function of the test program's own, run in a fresh copy of that program:
//
//   SKRIB_CHILD_ROLE(HoldTheLock) { ...; return 0; }   // args: the strings it was given
//   skribtest::ChildProcess other;
//   other.StartRole("HoldTheLock", {"skrib.lck"});
//
// The copy starts in the test's current directory and plays the role once GoogleTest has
// set up (every static object is made by then); its exit code is the role's answer. Its
// standard output (GoogleTest's banner) goes to the null device, its standard error is
// the test's.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace skribtest {

// Waits for real, at most `seconds`, until `done` holds (a file written, a byte seen);
// whether it did.
bool WaitUntil(const std::function<bool()>& done, double seconds = 30);

using ChildRole = int (*)(const std::vector<std::string>& args);

struct ChildRoleRegistrar {
  ChildRoleRegistrar(const char* name, ChildRole role);
};

#define SKRIB_CHILD_ROLE(name)                                                                  \
  static int SkribChildRole_##name(const std::vector<std::string>& args);                      \
  static const ::skribtest::ChildRoleRegistrar skribChildRoleRegistrar_##name(#name,           \
                                                                                SkribChildRole_##name); \
  static int SkribChildRole_##name([[maybe_unused]] const std::vector<std::string>& args)

struct ChildStart {
  std::vector<std::string> argv;  // the program, as a path, then its arguments
  std::string outputFile;         // standard output and error into this file (empty: as a role's)
  std::string errorFile;          // standard error into this file of its own instead
  std::string inputFile;          // standard input from this file (empty: the null device)
  std::vector<std::pair<std::string, std::string>> environment;  // set for the child only
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Kill(); }

  // Starts a program; whether it started.
  bool Start(const ChildStart& start);
  // Starts this test program again to play `role`.
  bool StartRole(const std::string& role, const std::vector<std::string>& args = {});
  // The exit code, or -1 when the child was still running after `seconds`.
  int Wait(double seconds);
  // Ended at once if it still runs (SIGKILL, TerminateProcess) and reaped: its exit code,
  // kKilled when this call ended it.
  int Kill();

  static constexpr int kKilled = 128 + 9;

  // This test program's own path; a program of this build by its name (skrib, skrib-sysop).
  static std::string SelfPath();
  static std::string BuiltProgram(const std::string& name);

 private:
#ifdef _WIN32
  void* process_ = nullptr;
#else
  int pid_ = -1;
#endif
  int exitCode_ = -1;
};

}  // namespace skribtest
