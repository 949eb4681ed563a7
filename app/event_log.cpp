#include "app/event_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "door/state/door_state.h"
#include "door/state/exit_reason.h"
#include "host/lines/caller_line.h"
#include "host/lines/charset_layer.h"
#include "host/printable_text.h"
#include "host/real/diagnostics.h"
#include "pc/machine.h"

namespace {

std::string gPath;
bool gComplained = false;

std::string Quoted(std::string_view cp437) { return "\"" + host::PrintableText(cp437, true) + "\""; }

bool IsDevNull(const struct stat& st, const std::string& path) {
#ifdef _WIN32
  // Windows' null device is a name: NUL in any letter case, with or without a folder or
  // an extension; another character device (CON, a COM port) is not it.
  const size_t cut = path.find_last_of(":\\/");
  std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1);
  name = name.substr(0, name.find('.'));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return S_ISCHR(st.st_mode) && name == "nul";
#else
  (void)path;
  struct stat null {};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && st.st_rdev == null.st_rdev;
#endif
}

// Opened without blocking, so that a FIFO (or a device that waits for its other end)
// cannot hold the door in open(); only a regular file, or /dev/null, is written to.
// -1 with errno set; EINVAL stands for "not a regular file".
int OpenForAppend(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || IsDevNull(st, path))) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::string OpenError(const std::string& path, int error) {
  if (error == EINVAL) return "'" + path + "' is not a regular file";
  if (error == ENXIO) return "'" + path + "' is not a regular file (a FIFO or device nobody reads)";
  return "cannot open '" + path + "' for appending: " + std::strerror(error);
}

void Complain(const std::string& what) {
  if (gComplained) return;  // once: a full disk must not flood the sysop's screen
  gComplained = true;
  const std::string line = "log " + gPath + ": " + what;
  if (pc::PoweredOn()) pc::Host().Diagnostic(line);
  else host::WriteDiagnosticToStderr(line);  // never onto the caller's line
}

// Opened for each line, so a log moved away by rotation is followed by a fresh one.
void WriteLine(const std::string& event) {
  if (gPath.empty()) return;
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const std::string line = std::string(stamp) + " node " + std::to_string(DoorState.NodeNumber) + " pid " +
                           std::to_string(::getpid()) + ": " + event + "\n";
  const int fd = OpenForAppend(gPath);
  if (fd < 0) {
    Complain(errno == EINVAL || errno == ENXIO ? "not a regular file" : std::strerror(errno));
    return;
  }
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Complain(std::strerror(errno));
      break;
    }
    written += static_cast<size_t>(n);
  }
  ::close(fd);  // the lock goes with it
}

}  // namespace

bool OpenEventLog(const std::string& path, std::string& error) {
  const int fd = OpenForAppend(path);
  if (fd < 0) {
    error = OpenError(path, errno);
    return false;
  }
  ::close(fd);
  gPath = path;
  gComplained = false;
  return true;
}

void CloseEventLog() { gPath.clear(); }

void LogCallStart() {
  const std::string rate = DoorState.BaudRate == 0 ? std::string("local") : std::to_string(DoorState.BaudRate);
  WriteLine("start caller " + Quoted(DoorState.UserName.str()) + " rate " + rate);
  // What the caller's line found out about the terminal as it opened (charset=auto).
  for (const std::string& note : host::TakeCharsetNotes()) WriteLine(note);
}

void LogEntrySaved(const SkribEntry& entry) {
  // As the board stores it: control bytes left out, cut to the written length.
  const auto stored = [](std::string_view line) { return CleanEntryLine(line).substr(0, kEntryLineWrite); };
  WriteLine("saved " + Quoted(stored(entry.Text.str())) + " by " + Quoted(stored(entry.Name.str())));
}

std::string EndEvent(const std::string& reason, int exitCode) {
  std::string why = reason;
  if (why.empty()) why = exitCode != 0 ? "run-time error " + std::to_string(exitCode) : "ended (no reason noted)";
  return "end " + why + ", exit code " + std::to_string(exitCode);
}

void LogNote(std::string_view cp437Line) { WriteLine("note " + Quoted(cp437Line)); }

void LogCallEnd(int exitCode) {
  std::string reason = ExitReason();
  // The BBS's hang-up signal is how the carrier went: the sysop reading the log should know.
  if (reason == "carrier lost" && host::HangupSignalled()) reason += " (hang-up signal)";
  WriteLine(EndEvent(host::PrintableText(reason), exitCode));
}
