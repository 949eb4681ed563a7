// What the sysop's terminal is sent per echoed keystroke: the door on a pseudo-terminal
// with a local logon, keys typed into the board's add-entry line (a letter and a
// backspace by turns), every byte the pty master receives counted; beside a process that
// echoes each key raw on a pty of its own.
//
//   local_screen [--keys N]     (default 200)
#include <termios.h>

#include "bench/harness.h"

namespace {

using namespace bench;

// Types the keys one at a time, each after the previous echo has settled; bytes received.
size_t TypeKeys(Peer& terminal, int keys) {
  const size_t before = terminal.bytes;
  for (int i = 0; i < keys; ++i) {
    terminal.Type(i % 2 == 0 ? "x" : "\b");
    terminal.Settle(20);
  }
  return terminal.bytes - before;
}

pid_t StartRawEcho(int& master) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    termios t{};
    ::tcgetattr(0, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(0, TCSANOW, &t);
    (void)!::write(1, "ready", 5);
    char c;
    while (::read(0, &c, 1) == 1) (void)!::write(1, &c, 1);
    ::_exit(0);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) {
      keys = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: local_screen [--keys N]\n");
      return 2;
    }
  }
  if (keys < 2 || ::access(Skrib().c_str(), X_OK) != 0) {
    std::fprintf(stderr, "local_screen: needs --keys of 2 or more and %s built\n", Skrib().c_str());
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);

  Peer echo;
  echo.answerProbe = false;
  const pid_t echoPid = StartRawEcho(echo.fd);
  size_t floorBytes = 0;
  const bool floorOk = echo.ReadUntil("ready", 5);
  if (floorOk) floorBytes = TypeKeys(echo, keys);
  ::close(echo.fd);
  Stop(echoPid);

  Scratch scratch("local");
  Peer sysop;
  sysop.answerProbe = false;
  const pid_t door = StartLocalDoor(scratch, sysop.fd);
  std::string why;
  const char* steps[][2] = {{"enter your name", "Bench Sysop\r"}, {"Care to view", "Y"}, {"add to the Skrib?", "Y"}};
  for (const auto& step : steps) {
    if (!sysop.ReadUntil(step[0], 10)) {
      why = std::string("n/a (no \"") + step[0] + "\")";
      break;
    }
    sysop.Type(step[1]);
  }
  if (why.empty() && !sysop.ReadUntil("Make your mark", 10)) why = "n/a (no add-entry line)";
  size_t doorBytes = 0;
  if (why.empty()) {
    sysop.Settle(200);
    doorBytes = TypeKeys(sysop, keys);
    if (std::getenv("SKRIB_BENCH_SHOW")) {  // what one key's echo looks like
      sysop.output.clear();
      TypeKeys(sysop, 2);
      for (unsigned char c : sysop.output) std::fprintf(stderr, c < 32 || c > 126 ? "\\x%02x" : "%c", c);
      std::fprintf(stderr, "\n");
    }
  }
  sysop.Type("\r");
  sysop.ReadUntil("save this", 2);
  sysop.Type("N");
  if (!Reap(door, 6)) Stop(door);
  ::close(sysop.fd);

  Table t;
  t.title = "Local screen: bytes to the sysop's terminal per echoed keystroke, " + std::to_string(keys) +
            " keys into the add-entry line on a pty (floor: a raw echo on a pty)";
  const std::string floorText = floorOk ? Fmt("%.1f", static_cast<double>(floorBytes) / keys) : "n/a";
  if (!why.empty()) {
    t.Add("bytes per keystroke", why, floorText, "under 40", -1);
  } else {
    const double perKey = static_cast<double>(doorBytes) / keys;
    t.Add("bytes per keystroke", Fmt("%.1f", perKey), floorText, "under 40", perKey < 40);
  }
  t.Print();
  return why.empty() ? (t.missed ? 1 : 0) : 2;
}
