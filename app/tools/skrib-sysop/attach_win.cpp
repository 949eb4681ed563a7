// attach NAME on Windows: the door's local screen drawn in this console with the console
// host's own drawing code, and this console's keys turned into BIOS key bytes as the
// console host turns them, sent to the door over its named pipe. Ctrl-] detaches; the
// call goes on. The door's notices show in the console's title.
#include <windows.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/tools/skrib-sysop/sysop_commands.h"
#include "host/cp437.h"
#include "host/spy/spy_protocol.h"
#include "host/win/console_host.h"
#include "host/win/line_events.h"
#include "host/win/win_pipe_owner.h"

namespace {

constexpr uint8_t kDetachKey = 0x1D;  // Ctrl-]: no door key, and the usual way out of a session

// The door's end of the pipe, read with one overlapped read at a time whose event the
// console host's wait includes.
class PipeReader {
 public:
  explicit PipeReader(HANDLE pipe) : pipe_(pipe) {
    ov_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    host::WatchLineEvent(ov_.hEvent, true);
  }
  ~PipeReader() {
    if (busy_) {
      CancelIoEx(pipe_, &ov_);
      DWORD n = 0;
      GetOverlappedResult(pipe_, &ov_, &n, TRUE);
    }
    host::WatchLineEvent(ov_.hEvent, false);
    CloseHandle(ov_.hEvent);
  }
  // What has come within `millis` (0: only what is there). False when the door has gone.
  bool Take(std::string& into, DWORD millis) {
    if (!busy_) {
      if (!ReadFile(pipe_, buf_, sizeof buf_, nullptr, &ov_) && GetLastError() != ERROR_IO_PENDING) return false;
      busy_ = true;
    }
    if (WaitForSingleObject(ov_.hEvent, millis) != WAIT_OBJECT_0) return true;
    busy_ = false;
    DWORD n = 0;
    if (!GetOverlappedResult(pipe_, &ov_, &n, FALSE)) return false;
    into.append(buf_, n);
    return true;
  }

 private:
  HANDLE pipe_;
  OVERLAPPED ov_{};
  bool busy_ = false;
  char buf_[8192];
};

bool SendAll(HANDLE pipe, const std::string& bytes) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD n = 0;
  bool ok = WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) || GetLastError() == ERROR_IO_PENDING;
  // A door that takes no keys for ten seconds is not reading: the keys go nowhere.
  if (ok && WaitForSingleObject(ov.hEvent, 10000) != WAIT_OBJECT_0) CancelIoEx(pipe, &ov);
  if (ok) ok = GetOverlappedResult(pipe, &ov, &n, TRUE) && n == bytes.size();
  CloseHandle(ov.hEvent);
  return ok;
}

// Reads until the hello (or a refusal) has come, before the console is taken over, so
// that an error is a plain line.
bool Greet(PipeReader& pipe, host::spy::MessageReader& reader, const std::string& path) {
  host::spy::MessageReader::Message m;
  const ULONGLONG giveUp = GetTickCount64() + 5000;
  for (;;) {
    const ULONGLONG now = GetTickCount64();
    std::string bytes;
    if (now >= giveUp || !pipe.Take(bytes, static_cast<DWORD>(giveUp - now))) {
      Complain(now >= giveUp ? "'" + path + "' does not answer like a door" : "the door closed the connection");
      return false;
    }
    reader.Feed(bytes);
    if (reader.Next(m)) {
      if (m.type == host::spy::kHelloMessage) return true;  // what follows is read later
      Complain("the door refused: only the user it runs as may attach");
      return false;
    }
    if (reader.malformed()) {
      Complain("'" + path + "' is not a door's screen pipe");
      return false;
    }
  }
}

std::wstring TitleOf(const std::string& cp437) {
  std::wstring title = L"skrib-sysop: ";
  for (const char c : cp437) title.push_back(static_cast<wchar_t>(host::Cp437ToUnicode(static_cast<uint8_t>(c))));
  return title;
}

}  // namespace

int AttachCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    Complain("usage: skrib-sysop attach NAME   (the pipe \\\\.\\pipe\\NAME the door offers with --spy)");
    return 2;
  }
  const std::string& path = args[0];
  DWORD mode = 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ||
      !GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    Complain("attach needs a console on standard input and output");
    return 2;
  }
  std::string error;
  bool refused = false;
  const HANDLE pipe = host::winpipe::ConnectToDoor(path, error, refused);
  if (pipe == INVALID_HANDLE_VALUE) {
    Complain(error);
    return refused ? 2 : 1;
  }
  std::string why;
  {
    PipeReader door(pipe);
    host::spy::MessageReader reader;
    if (!Greet(door, reader, path)) {
      CloseHandle(pipe);
      return 1;
    }
    auto console = host::ConsoleHost::Open(error);
    if (!console) {
      Complain("cannot draw on this console: " + error);
      CloseHandle(pipe);
      return 1;
    }
    wchar_t savedTitle[512] = L"";
    const bool haveTitle = GetConsoleTitleW(savedTitle, static_cast<DWORD>(std::size(savedTitle))) > 0;

    host::spy::MessageReader::Message m;
    bool attached = true;
    bool extended = false;  // a 0 was sent: the next byte is its scan code, never Ctrl-]
    while (attached) {
      while (reader.Next(m)) {
        switch (m.type) {
          case host::spy::kScreenMessage: console->Present(m.screen.Image()); break;
          case host::spy::kBeepMessage:
          case host::spy::kKeysRefused: console->Beep(); break;  // another watcher has the keyboard
          case host::spy::kDoorEnded: why = "the door has ended"; attached = false; break;
          case host::spy::kNoticeMessage: SetConsoleTitleW(TitleOf(m.text).c_str()); break;
          default: break;
        }
        if (!attached) break;
      }
      if (!attached) break;
      if (reader.malformed()) {
        why = "the door sent something this tool does not understand";
        break;
      }
      // Wakes for a key or for the door's bytes (the pipe's event is among the lines').
      console->WaitUntil(std::numeric_limits<int64_t>::max());
      std::string bytes;
      if (!door.Take(bytes, 0)) {
        why = "the door has gone";
        break;
      }
      reader.Feed(bytes);
      std::string out;
      while (console->KeyAvailable()) {
        const uint8_t b = console->TakeKeyByte();
        if (!extended && b == kDetachKey) {
          attached = false;
          why = "detached; the call goes on";
          break;
        }
        extended = !extended && b == 0;
        out.push_back(static_cast<char>(b));
      }
      if (!out.empty() && !SendAll(pipe, out)) {
        why = "the door has gone";
        break;
      }
    }
    if (haveTitle) SetConsoleTitleW(savedTitle);
    console->Close();
  }
  CloseHandle(pipe);
  std::fprintf(stderr, "skrib-sysop: %s\n", why.c_str());
  return 0;
}
