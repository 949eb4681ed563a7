// What the multi-node benches share: a board directory set up for local and remote
// calls, the door run once in this process or as the real program with a scripted
// caller, and the board read back line by line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/skrib.h"
#include "door/platform/console.h"
#include "door/state/reset.h"
#include "door/state/startup.h"
#include "host/sim/sim_host.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "processes.h"

namespace boardnodes {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The CR LF lines of a board, two to an entry; false when the bytes are not whole lines
// or leave an entry without its name line.
inline bool BoardLines(const std::string& bytes, std::vector<std::string>& lines) {
  lines.clear();
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return false;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines.size() % 2 == 0;
}

// door.cfg: a local logon on the board in the current directory.
inline void WriteLocalConfig() { std::ofstream("door.cfg", std::ios::binary) << "GAP\r\n\r\n\r\n\r\n0\r\n"; }

// A DoorConfig `config` whose DOOR.SYS in `nodeDir` is a remote call on COM1 at 38400
// from a caller named `name`, on node `node`.
inline void WriteRemoteNode(const std::string& config, const std::string& nodeDir, int node, const std::string& name) {
  std::filesystem::create_directories(nodeDir);
  std::ofstream(config, std::ios::binary) << "GAP\r\n" << nodeDir << "\r\n\r\n\r\n0\r\n";
  std::ofstream(nodeDir + "/DOOR.SYS", std::ios::binary)
      << "COM1:\r\n38400\r\n8\r\n" << node << "\r\n38400\r\nY\r\nY\r\nY\r\nY\r\n" << name
      << "\r\nTown\r\n555\r\n555\r\n\r\n10\r\n1\r\n01/01/90\r\n3600\r\n60\r\nGR\r\n";
}

// The whole door once on the simulated PC: a local logon as `name` that saves `text`.
inline int RunDoorInProcess(const std::string& name, const std::string& text) {
  host::SimHost sim;
  // The door gives up a wait for the board's lock after ten seconds of its own clock; the
  // simulated clock jumps, so each of its waits takes a millisecond of real time here, as
  // the nodes it contends with are real processes.
  sim.onWait = [] { ::usleep(1000); };
  pc::PowerOn(sim);
  ConsoleInit();
  ResetDoorLibrary();
  pc::dos::SetCommandLine({"SKRIB.EXE", "door.cfg", "/L"});
  pc::dos::SetEnvironment({});
  sim.TypeKeys(name + "\rYY" + text + "\rY");
  try {
    DoorStartUp();
    SkribMain();
    pc::dos::Halt(0);
  } catch (const pc::dos::ProgramEnded& ended) {
    return ended.code;
  }
}

// The door program with its caller on standard input and output (--com1 stdio).
struct DoorProgram {
  pid_t pid = -1;
  int toDoor = -1, fromDoor = -1;
  std::string seen;  // everything the door sent
};

inline bool StartDoorProgram(const std::string& program, const std::string& config, DoorProgram& door) {
  int to[2], from[2];
  if (::pipe(to) != 0 || ::pipe(from) != 0) return false;
  skribtest::DoorStart start{"", {program, "--headless", "--com1", "stdio", config}};
  start.stdinFd = to[0];
  start.stdoutFd = from[1];
  start.closeOthers = true;  // this end of the pipes stays here
  door.pid = skribtest::StartChild(start);
  ::close(to[0]);
  ::close(from[1]);
  door.toDoor = to[1];
  door.fromDoor = from[0];
  return true;
}

// The next bytes from the door, waiting up to `timeoutMs`; false at its end or silence.
inline bool ReadFromDoor(DoorProgram& door, int timeoutMs) {
  pollfd p{door.fromDoor, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return false;
  char buf[4096];
  const ssize_t n = ::read(door.fromDoor, buf, sizeof buf);
  if (n <= 0) return false;
  door.seen.append(buf, static_cast<size_t>(n));
  return true;
}

// The caller's part up to the save: answers the terminal probe and each prompt as it
// appears, the last answer Y to "save this". False when the door stopped or fell silent
// for `timeoutMs` before that.
inline bool PlaySave(DoorProgram& door, const std::string& text, int timeoutMs) {
  const std::pair<const char*, std::string> script[] = {{"\x1b[6n", "\x1b[1;1R"},
                                                        {"today? (Y/", "Y"},
                                                        {"add to the Skrib? ", "Y"},
                                                        {"Only 1 line will be saved.", text + "\r"},
                                                        {"save this (Y/", "Y"}};
  size_t step = 0, mark = 0;
  while (step < std::size(script)) {
    if (!ReadFromDoor(door, timeoutMs)) return false;
    while (step < std::size(script)) {
      const size_t at = door.seen.find(script[step].first, mark);
      if (at == std::string::npos) break;
      mark = at + 1;
      (void)!::write(door.toDoor, script[step].second.data(), script[step].second.size());
      ++step;
    }
  }
  return true;
}

// Ends the run: a door still running is killed when `kill` is set, else awaited. The
// exit status, and whether the door had ended by itself before this call.
inline int FinishDoorProgram(DoorProgram& door, bool kill, bool& endedAlready) {
  int status = 0;
  endedAlready = ::waitpid(door.pid, &status, WNOHANG) == door.pid;
  if (!endedAlready) {
    if (kill) ::kill(door.pid, SIGKILL);
    ::waitpid(door.pid, &status, 0);
  }
  ::close(door.fromDoor);
  ::close(door.toDoor);
  return status;
}

}  // namespace boardnodes
