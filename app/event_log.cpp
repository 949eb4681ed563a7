#include "app/event_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "door/state/door_state.h"
#include "door/state/exit_reason.h"
#include "host/lines/charset_layer.h"
#include "host/printable_text.h"
#include "pc/machine.h"

namespace {

std::string gPath;
bool gComplained = false;

std::string Quoted(std::string_view cp437) { return "\"" + host::PrintableText(cp437, true) + "\""; }

int OpenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
}

void Complain(const std::string& what) {
  if (gComplained) return;  // once: a full disk must not flood the sysop's screen
  gComplained = true;
  const std::string line = "log " + gPath + ": " + what;
  if (pc::PoweredOn()) pc::Host().Diagnostic(line);
  else (void)!::write(2, (line + "\n").data(), line.size() + 1);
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
    Complain(std::strerror(errno));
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
    error = "cannot open '" + path + "' for appending: " + std::strerror(errno);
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

void LogCallEnd(int exitCode) { WriteLine(EndEvent(host::PrintableText(ExitReason()), exitCode)); }
