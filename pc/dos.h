// DOS services of the model: command line and environment, the exit-handler chain and
// program end, the run-time error report, time of day, drives and directories, the shell.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos {

// --- Command line and environment ------------------------------------------------------
// params[0] is the program's own name; ParamStr(1) is the first parameter.
void SetCommandLine(std::vector<std::string> params);
int ParamCount();
std::string ParamStr(int index);  // empty when out of range

void SetEnvironment(std::map<std::string, std::string> environment);
bool GetEnv(const std::string& name, std::string& value);

// --- Program end -----------------------------------------------------------------------
// The exit-handler chain: one procedure variable, as the run-time library keeps it. An
// installer keeps the previous value and re-instates it when it runs.
using ExitProcedure = void (*)();
ExitProcedure GetExitProc();
void SetExitProc(ExitProcedure procedure);

// Thrown once the chain has run; the program's main catches it and returns `code`.
struct ProgramEnded {
  int code;
};

// End the program with an exit code: the chain runs (each handler once), the devices are
// flushed, then ProgramEnded is thrown.
[[noreturn]] void Halt(int code);
// A run-time I/O error: exit code = the DOS error number, a one-line report on the local
// console (and standard error when there is no terminal), through the same chain.
[[noreturn]] void RunError(int code);
// The exit code of the end in progress or last ended, and whether the chain is running.
int ExitCode();
bool Ending();

// --- Standard text output --------------------------------------------------------------
// Where "the program's standard text output" goes; the local console installs itself.
using OutputSink = void (*)(std::string_view bytes);
void SetStandardOutput(OutputSink sink);
void WriteStandardOutput(std::string_view bytes);

// --- Time of day (INT 21h AH=2Ch) --------------------------------------------------------
struct TimeOfDay {
  int hour, minute, second, hundredths;
};
TimeOfDay GetTime();

// --- Drives and directories --------------------------------------------------------------
// The model has one drive, C: (number 2); its root is the Linux directory set here ("/").
void SetRootDirectory(const std::string& linuxPath);
const std::string& RootDirectory();
uint8_t GetDefaultDrive();                    // INT 21h AH=19h: 0 = A:
uint8_t SetDefaultDrive(uint8_t drive);       // INT 21h AH=0Eh: returns the number of drives
// Full current directory with drive letter, e.g. "C:\HOME\BBS"; 0 or a DOS error number.
int GetCurrentDirectory(std::string& dosPath);
int ChangeDirectory(std::string_view dosPath);

// --- The command shell -----------------------------------------------------------------
// COMSPEC, else SHELL, else /bin/sh.
std::string CommandShell();
// Run a program with an empty command line and wait; 0 or a DOS error number.
int Exec(const std::string& program);

// --- DOS version (INT 21h AH=30h) --------------------------------------------------------
struct Version {
  uint8_t major, minor;
};
Version GetVersion();

// Text for a DOS error number, for the run-time error report.
const char* ErrorText(int code);

}  // namespace pc::dos
