/*
 * Runs a second process for a test behind one interface, by CreateProcess on Windows and by
 * StartChild elsewhere. A role travels through the environment: StartRole starts this same
 * executable with the role's name and its joined arguments in two variables, a registrar in the
 * new copy recognises its name during static initialisation, and the role then runs in
 * GoogleTest's set-up and ends the process with its result. Start first ends whatever child the
 * object still holds, so one object follows one process at a time. Wait and Kill reap the child
 * and keep its exit code for later calls.
 */
#include "child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "processes.h"
#endif

namespace skribtest {
namespace {

// The role is named in the child's environment; its arguments follow, one to a line.
constexpr char kRoleVariable[] = "SKRIB_TEST_CHILD_ROLE";
constexpr char kArgsVariable[] = "SKRIB_TEST_CHILD_ARGS";

// Undoes the joining in StartRole: "a\nb" gives "a" and "b", and "a\n" gives "a" and an empty
// string. An unset or empty variable gives no arguments. An argument must not hold a line break
// itself, as it would come back as two.
std::vector<std::string> SplitLines(const char* text) {
  std::vector<std::string> out;
  if (!text || !*text) return out;
  std::string all(text);
  size_t at = 0;
  for (;;) {
    const size_t end = all.find('\n', at);
    out.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// Played once GoogleTest has set up, before any test: every static object of the program
// (the door's own included) is made by then.
class PlayRole : public testing::Environment {
 public:
  explicit PlayRole(ChildRole role) : role_(role) {}
  void SetUp() override {
    const int code = role_(SplitLines(std::getenv(kArgsVariable)));
    // _Exit does not promise to flush stdio, so what the role printed is flushed first. It also
    // skips static destructors and keeps the copy from going on to run the tests.
    std::fflush(nullptr);
    std::_Exit(code);
  }

 private:
  ChildRole role_;
};

#ifdef _WIN32
// The first call only measures, the second fills. The length is passed explicitly, so no
// terminator is counted into the result.
std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// One argument as the C runtime's parser takes it apart again: quoted when it holds a
// space, a tab or a quote, a quote escaped, backslashes doubled only before a quote.
std::wstring Quoted(const std::wstring& arg) {
  // An empty argument falls through to be quoted as "", since it would otherwise vanish from the
  // command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A run of backslashes is held back until the next character shows what it means. Before a
    // quote, one backslash becomes three: two for itself and one to escape the quote. Before
    // anything else the run is written unchanged.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// An inheritable handle of a file: the null device, or a file made or read for the child.
HANDLE InheritableFile(const std::string& path, bool forWriting) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(Wide(path.empty() ? "NUL" : path).c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     forWriting && !path.empty() ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The environment is the parent's at the moment of CreateProcess: set around it, one
// start at a time.
std::mutex startMutex;
#endif

}  // namespace

bool WaitUntil(const std::function<bool()>& done, double seconds) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the clock, so it is tried at least once even with zero seconds,
  // and once more after the last sleep.
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

ChildRoleRegistrar::ChildRoleRegistrar(const char* name, ChildRole role) {
  const char* wanted = std::getenv(kRoleVariable);
  // In an ordinary test run the variable is unset and nothing is registered. GoogleTest takes
  // ownership of the environment object.
  if (wanted && std::strcmp(wanted, name) == 0) testing::AddGlobalTestEnvironment(new PlayRole(role));
}

bool ChildProcess::StartRole(const std::string& role, const std::vector<std::string>& args) {
  std::string joined;
  for (size_t i = 0; i < args.size(); ++i) joined += (i ? "\n" : "") + args[i];
  ChildStart start;
  start.argv = {SelfPath()};
  start.environment = {{kRoleVariable, role}, {kArgsVariable, joined}};
  return Start(start);
}

#ifdef _WIN32

std::string ChildProcess::SelfPath() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return Narrow(std::wstring(buf, n));
}

// build-win64/tests/test_x.exe beside build-win64/skrib.exe: the build directory's Unix
// path would name another drive than the scratch directory's under wine.
std::string ChildProcess::BuiltProgram(const std::string& name) {
  const std::string self = SelfPath();
  std::string dir = self.substr(0, self.find_last_of('\\'));
  dir = dir.substr(0, dir.find_last_of('\\'));
  return dir + "\\" + name + ".exe";
}

bool ChildProcess::Start(const ChildStart& start) {
  Kill();
  std::wstring line;
  for (const std::string& a : start.argv) line += (line.empty() ? L"" : L" ") + Quoted(Wide(a));
  HANDLE in = InheritableFile(start.inputFile, false);
  HANDLE out = InheritableFile(start.outputFile, true);
  HANDLE err = INVALID_HANDLE_VALUE;
  if (!start.errorFile.empty()) {
    err = InheritableFile(start.errorFile, true);
  } else if (!start.outputFile.empty()) {
    // A duplicate gives err a handle of its own, so the three CloseHandle calls below neither
    // close one handle twice nor close the test's own standard error.
    DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &err, 0, TRUE, DUPLICATE_SAME_ACCESS);
  } else if (HANDLE own = GetStdHandle(STD_ERROR_HANDLE); own && own != INVALID_HANDLE_VALUE) {
    DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &err, 0, TRUE, DUPLICATE_SAME_ACCESS);
  }
  if (err == INVALID_HANDLE_VALUE || !err) err = InheritableFile("", true);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  BOOL started = FALSE;
  {
    // Held from the first change until the old values are back, so that another start cannot pass
    // this child's variables to its own.
    std::lock_guard<std::mutex> one(startMutex);
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const auto& [name, value] : start.environment) {
      const std::wstring n = Wide(name);
      wchar_t old[32768];
      const DWORD len = GetEnvironmentVariableW(n.c_str(), old, 32768);
      // A lone NUL marks a name with no value to restore. The loop after CreateProcessW removes
      // such a name again.
      saved.push_back({n, len ? std::wstring(old, len) : std::wstring(1, L'\0')});
      SetEnvironmentVariableW(n.c_str(), Wide(value).c_str());
    }
    // CreateProcessW may write into the command line, hence the mutable buffer. Handle inheritance
    // is on because the child needs the three standard handles.
    started = CreateProcessW(Wide(start.argv[0]).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &si, &pi);
    for (const auto& [name, value] : saved)
      SetEnvironmentVariableW(name.c_str(), value == std::wstring(1, L'\0') ? nullptr : value.c_str());
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) return false;
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  exitCode_ = -1;
  return true;
}

int ChildProcess::Wait(double seconds) {
  if (!process_) return exitCode_;
  // On a timeout the handle is kept, so a later Wait or Kill can still collect the child.
  if (WaitForSingleObject(process_, static_cast<DWORD>(seconds * 1000)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  CloseHandle(process_);
  process_ = nullptr;
  exitCode_ = static_cast<int>(code);
  return exitCode_;
}

int ChildProcess::Kill() {
  if (!process_) return exitCode_;
  // A child that has already finished is not terminated, so its own exit code is returned instead
  // of kKilled.
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) TerminateProcess(process_, kKilled);
  return Wait(60);
}

#else

std::string ChildProcess::SelfPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink writes no terminator, so the string is built from the returned length.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string ChildProcess::BuiltProgram(const std::string& name) { return std::string(SKRIB_BINARY_DIR) + "/" + name; }

bool ChildProcess::Start(const ChildStart& start) {
  Kill();
  // The one way the tests fork and exec (processes.h); the files are opened here, so a
  // file that cannot be made fails the start rather than the child.
  DoorStart door;
  door.argv = start.argv;
  door.env = start.environment;
  const auto openFile = [](const std::string& path, int flags) {
    return ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  };
  const int in = openFile(start.inputFile.empty() ? "/dev/null" : start.inputFile, O_RDONLY);
  const int out = start.outputFile.empty() ? -1 : openFile(start.outputFile, O_WRONLY | O_CREAT | O_TRUNC);
  door.stdinFd = in;
  door.stdoutFd = out;
  if (!start.errorFile.empty()) door.stderrFile = start.errorFile;
  else door.stderrFd = out >= 0 ? out : 2;
  const bool opened = in >= 0 && (start.outputFile.empty() || out >= 0);
  pid_ = opened ? StartChild(door) : -1;
  // The parent's copies are closed whether or not the start succeeded.
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  exitCode_ = -1;
  return pid_ > 0;
}

int ChildProcess::Wait(double seconds) {
  if (pid_ <= 0) return exitCode_;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs, so the polling goes on until the pid
  // itself comes back or time runs out. A timeout leaves pid_ set for another try.
  if (!WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, seconds)) return -1;
  pid_ = -1;
  // Death by a signal is reported as 128 plus its number: SIGKILL is 9, giving 137, which equals
  // kKilled.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

int ChildProcess::Kill() {
  if (pid_ <= 0) return exitCode_;
  ::kill(pid_, SIGKILL);
  // Until it is reaped, an ended child keeps its pid, so the signal cannot hit another process,
  // and a child that had already exited still yields its own code here.
  return Wait(60);
}

#endif

}  // namespace skribtest
