/*
 * Answers the door's DOS calls from one process-wide state record, the host and the C library.
 * Halt and RunError share one way out: record the code, mark the end as in progress, run the exit
 * chain, then throw ProgramEnded from Finish. Code called from a handler therefore sees Ending()
 * true and the code in ExitCode(). The directory and shell calls return kOk or a DOS error number
 * instead of throwing.
 */
#include "pc/dos.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "pc/dos_files.h"
#include "pc/machine.h"

namespace pc::dos {
namespace {

struct DosState {
  std::vector<std::string> params{"SKRIB.EXE"};
  std::map<std::string, std::string> environment;
  ExitProcedure exitProc = nullptr;
  int exitCode = 0;
  bool ending = false;
  OutputSink sink = nullptr;
  std::string root = "/";
  uint8_t drive = 2;  // C:
};

DosState& State() {
  static DosState state;
  return state;
}

// The loop stops only once a handler leaves exitProc null, so a handler that installs itself again
// each time would keep it running for ever.
void RunExitChain() {
  DosState& s = State();
  // Each handler is taken off the chain before it runs; it re-instates the one it kept.
  while (ExitProcedure procedure = s.exitProc) {
    s.exitProc = nullptr;
    try {
      procedure();
    } catch (const ProgramEnded&) {
      // A handler that ended the program itself: its code stands, the chain goes on.
    }
  }
}

[[noreturn]] void Finish() {
  DosState& s = State();
  if (PoweredOn()) PrepareToWait();
  // Cleared before the throw, so a later Halt in the same process runs its own chain instead of
  // being taken for a nested one.
  s.ending = false;
  throw ProgramEnded{s.exitCode};
}

}  // namespace

// Only the root directory survives. Handlers still on the chain are dropped without being run, and
// the output sink has to be installed again.
void ResetDos() {
  DosState& s = State();
  const std::string root = s.root;
  s = DosState{};
  s.root = root;
}

void SetCommandLine(std::vector<std::string> params) {
  // The program's name must be there, or ParamCount would answer -1.
  if (params.empty()) params.push_back("SKRIB.EXE");
  State().params = std::move(params);
}
int ParamCount() { return static_cast<int>(State().params.size()) - 1; }
std::string ParamStr(int index) {
  const auto& p = State().params;
  return index >= 0 && index < static_cast<int>(p.size()) ? p[index] : std::string();
}

void SetEnvironment(std::map<std::string, std::string> environment) { State().environment = std::move(environment); }
// When the name is missing, `value` keeps what it held.
bool GetEnv(const std::string& name, std::string& value) {
  auto it = State().environment.find(name);
  if (it == State().environment.end()) return false;
  value = it->second;
  return true;
}

ExitProcedure GetExitProc() { return State().exitProc; }
void SetExitProc(ExitProcedure procedure) { State().exitProc = procedure; }

void Halt(int code) {
  DosState& s = State();
  s.exitCode = code;
  // The new code is already stored, so it wins: if a handler calls Halt(3) during Halt(0), the
  // chain goes on and Finish throws 3.
  if (s.ending) throw ProgramEnded{code};  // inside the chain: back to RunExitChain
  s.ending = true;
  RunExitChain();
  Finish();
}

void RunError(int code) {
  DosState& s = State();
  s.exitCode = code;
  if (s.ending) throw ProgramEnded{code};
  s.ending = true;
  RunExitChain();
  // The report comes after the chain, so it stays on the screen the handlers left.
  const std::string report = "Runtime error " + std::to_string(code) + ": " + ErrorText(code) + ".";
  if (s.sink) s.sink(report + "\r\n");
  if (PoweredOn()) Host().Diagnostic(report);
  Finish();
}

int ExitCode() { return State().exitCode; }
bool Ending() { return State().ending; }

void SetStandardOutput(OutputSink sink) { State().sink = sink; }
void WriteStandardOutput(std::string_view bytes) {
  if (State().sink) State().sink(bytes);
}

TimeOfDay GetTime() {
  const int64_t now = Host().NowMicros();
  // The second modulo keeps a negative clock within the day: -1 microsecond becomes 23:59:59.99,
  // not a negative time.
  const int64_t inDay = ((now % host::kMicrosPerDay) + host::kMicrosPerDay) % host::kMicrosPerDay;
  const int64_t hundredths = inDay / 10'000;
  TimeOfDay t;
  t.hundredths = static_cast<int>(hundredths % 100);
  t.second = static_cast<int>((hundredths / 100) % 60);
  t.minute = static_cast<int>((hundredths / 6000) % 60);
  t.hour = static_cast<int>(hundredths / 360000);
  return t;
}

void SetRootDirectory(const std::string& linuxPath) {
  State().root = linuxPath.empty() ? "/" : linuxPath;
}
const std::string& RootDirectory() { return State().root; }

uint8_t GetDefaultDrive() { return State().drive; }
uint8_t SetDefaultDrive(uint8_t drive) {
  // Another drive is ignored without an error; only GetDefaultDrive shows that nothing changed.
  if (drive == 2) State().drive = drive;  // only C: is fitted
  return 3;                               // LASTDRIVE=C
}

int GetCurrentDirectory(std::string& dosPath) {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) return kPathNotFound;
  std::string cwd = buffer;
  // A Windows directory has its drive already: it is the DOS path as it is.
  if (cwd.size() >= 2 && cwd[1] == ':') {
    for (char& c : cwd)
      if (c == '/') c = '\\';
    dosPath = cwd;
    return kOk;
  }
  std::string root = State().root;
  // The prefix test below needs the root without its final slash. With root "/bbs", "/bbs/files"
  // gives "C:\files" and "/bbs" gives "C:\", while "/bbs2" counts as outside because no slash
  // follows the prefix.
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  std::string rel;
  if (root == "/") {
    rel = cwd;
  } else if (cwd.compare(0, root.size(), root) == 0 && (cwd.size() == root.size() || cwd[root.size()] == '/')) {
    rel = cwd.substr(root.size());
  } else {
    rel = cwd;  // outside the drive's root: shown as it is
  }
  if (rel.empty()) rel = "/";
  for (char& c : rel)
    if (c == '/') c = '\\';
  dosPath = "C:" + rel;
  return kOk;
}

int ChangeDirectory(std::string_view dosPath) {
  std::string linux;
  // A missing last component comes back as a missing file, but here it names a directory, so it is
  // reported as a missing path.
  if (int err = MapPath(dosPath, false, linux)) return err == kFileNotFound ? kPathNotFound : err;
  if (::chdir(linux.c_str()) != 0) return errno == EACCES ? kAccessDenied : kPathNotFound;
  return kOk;
}

std::string CommandShell() {
  std::string shell;
  // A variable that is set but empty counts as not set.
  if (GetEnv("COMSPEC", shell) && !shell.empty()) return shell;
  if (GetEnv("SHELL", shell) && !shell.empty()) return shell;
  return "/bin/sh";
}

int Exec(const std::string& program) {
  if (program.empty()) return kFileNotFound;
  // RunShell tells only success or failure, so every failure is reported as a missing file.
  return Host().RunShell(program) ? kOk : kFileNotFound;
}

Version GetVersion() {
  const host::MultitaskerAnswers a = Host().Multitasker();
  return {a.dosMajor, a.dosMinor};
}

const char* ErrorText(int code) {
  switch (code) {
    case kFileNotFound: return "File not found";
    case kPathNotFound: return "Path not found";
    case kTooManyOpenFiles: return "Too many open files";
    case kAccessDenied: return "File access denied";
    case kInvalidHandle: return "Invalid file handle";
    case kDiskReadError: return "Disk read error";
    case kDiskWriteError: return "Disk write error";
    case kFileNotAssigned: return "File not assigned";
    case kFileNotOpen: return "File not open";
    case kFileNotOpenForInput: return "File not open for input";
    case kFileNotOpenForOutput: return "File not open for output";
    case kInvalidNumericFormat: return "Invalid numeric format";
    default: return "I/O error";
  }
}

}  // namespace pc::dos
