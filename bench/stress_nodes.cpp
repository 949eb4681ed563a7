// Many nodes of a BBS saving onto one board at once. Each node is a process of its own
// running the whole door once per save (local logon, title, view, add, save, credits) on
// the simulated PC, with the board's real files and locks in one shared directory.
//
//   stress_nodes [--nodes N] [--saves M] [--dir PATH] [--door PROGRAM]
//
// With --door, each save is a run of the door program itself (for example build/skrib):
// a remote call from a DOOR.SYS of the node's own, the caller scripted on the program's
// standard input and output (--com1 stdio). Each such run takes some five seconds (the
// terminal probe's wait and the credits' pauses are real time then).
//
// After every save the node reads the board back and checks it byte by byte: whole CR LF
// lines, two to an entry, every entry one that some node saved. It reports
//   torn:  a board that was not well formed, or an entry no node wrote;
//   lost:  a node's entry missing from the board although an entry saved before it, by
//          the clock of the whole run, is still there (the board drops only its oldest),
//          or although the board holds fewer than seven;
//   size:  the number of entries after each save (the cut-back keeps seven).
// Exit status 1 when anything was torn or lost or the board grew past seven.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/board_files.h"
#include "app/skrib.h"
#include "door/platform/console.h"
#include "door/state/reset.h"
#include "door/state/startup.h"
#include "host/sim/sim_host.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "pc/machine.h"

namespace {

constexpr int kMaxEntries = 7;

// Shared by all node processes: a clock of the whole run, and for each save the clock
// before its door run started and after it ended.
struct Shared {
  std::atomic<uint64_t> clock;
  std::atomic<int> torn, lost, oversize, failed;
  std::atomic<int> sizes[16];
};
struct Stamp {
  std::atomic<uint64_t> start, done;
};

Shared* shared = nullptr;
Stamp* stamps = nullptr;
int savesPerNode = 0;
std::string doorProgram;  // empty: the door on the simulated PC, in this process

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The door once, as node `node` saving `text`; its exit code.
int RunDoor(int node, const std::string& text) {
  host::SimHost sim;
  pc::PowerOn(sim);
  ConsoleInit();
  ResetDoorLibrary();
  pc::dos::SetCommandLine({"SKRIB.EXE", "door.cfg", "/L"});
  pc::dos::SetEnvironment({});
  sim.TypeKeys("node " + std::to_string(node) + "\rYY" + text + "\rY");
  try {
    DoorStartUp();
    SkribMain();
    pc::dos::Halt(0);
  } catch (const pc::dos::ProgramEnded& ended) {
    return ended.code;
  }
}

// The door program once, as node `node`'s caller saving `text`: answers the terminal
// probe and the prompts as they appear on the line. Its exit code, or -1.
int RunDoorProgram(int node, const std::string& text) {
  const std::string config = "door" + std::to_string(node) + ".cfg";
  int toDoor[2], fromDoor[2];
  if (::pipe(toDoor) != 0 || ::pipe(fromDoor) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(toDoor[0], 0);
    ::dup2(fromDoor[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(toDoor[1]);
    ::close(fromDoor[0]);
    ::execl(doorProgram.c_str(), doorProgram.c_str(), "--headless", "--com1", "stdio", config.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toDoor[0]);
  ::close(fromDoor[1]);
  const std::pair<const char*, std::string> script[] = {{"\x1b[6n", "\x1b[1;1R"},
                                                        {"today? (Y/", "Y"},
                                                        {"add to the Skrib? ", "Y"},
                                                        {"Only 1 line will be saved.", text + "\r"},
                                                        {"save this (Y/", "Y"}};
  std::string seen;
  size_t step = 0, mark = 0;
  for (;;) {
    pollfd p{fromDoor[0], POLLIN, 0};
    if (::poll(&p, 1, 60'000) != 1) break;  // a door silent for a minute is stuck
    char buf[4096];
    const ssize_t n = ::read(fromDoor[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    while (step < std::size(script)) {
      const size_t at = seen.find(script[step].first, mark);
      if (at == std::string::npos) break;
      mark = at + 1;
      (void)!::write(toDoor[1], script[step].second.data(), script[step].second.size());
      ++step;
    }
  }
  ::close(fromDoor[0]);
  ::close(toDoor[1]);
  int status = 0;
  ::kill(pid, SIGKILL);  // no-op when it has ended
  ::waitpid(pid, &status, 0);
  if (step < std::size(script)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Entry ids (node * savesPerNode + save) in board order; false when the bytes are not a
// well-formed board of entries that nodes saved.
bool ParseBoard(const std::string& bytes, std::vector<int>& ids) {
  static const std::regex text("p([0-9]+) s([0-9]+)"), name("node ([0-9]+)");
  ids.clear();
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return false;
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() % 2 != 0) return false;
  for (size_t i = 0; i < lines.size(); i += 2) {
    std::smatch t, n;
    if (!std::regex_match(lines[i], t, text) || !std::regex_match(lines[i + 1], n, name)) return false;
    if (t[1] != n[1]) return false;
    const int node = std::stoi(t[1]), save = std::stoi(t[2]);
    if (save >= savesPerNode) return false;
    ids.push_back(node * savesPerNode + save);
  }
  return true;
}

void NodeProcess(int node, int saves) {
  for (int i = 0; i < saves; ++i) {
    const int id = node * savesPerNode + i;
    const std::string text = "p" + std::to_string(node) + " s" + std::to_string(i);
    stamps[id].start = shared->clock.fetch_add(1) + 1;
    const int code = doorProgram.empty() ? RunDoor(node, text) : RunDoorProgram(node, text);
    stamps[id].done = shared->clock.fetch_add(1) + 1;
    if (code != 0) {
      std::fprintf(stderr, "node %d: save %d ended with exit code %d\n", node, i, code);
      ++shared->failed;
      continue;
    }
    // The board as another node would find it now (it is only ever replaced whole).
    std::vector<int> ids;
    if (!ParseBoard(ReadFile("Skrib.dat"), ids)) {
      std::fprintf(stderr, "node %d: torn board after save %d\n", node, i);
      ++shared->torn;
      continue;
    }
    const int size = static_cast<int>(ids.size());
    ++shared->sizes[size < 16 ? size : 15];
    if (size > kMaxEntries) ++shared->oversize;
    bool mine = false;
    for (int other : ids) mine = mine || other == id;
    if (mine) continue;
    bool olderStillThere = size < kMaxEntries;
    for (int other : ids) {
      const uint64_t otherDone = stamps[other].done;
      olderStillThere = olderStillThere || (otherDone != 0 && otherDone < stamps[id].start);
    }
    if (olderStillThere) {
      std::fprintf(stderr, "node %d: save %d lost\n", node, i);
      ++shared->lost;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int nodes = 16, saves = 2000;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--nodes" && i + 1 < argc) nodes = std::atoi(argv[++i]);
    else if (a == "--saves" && i + 1 < argc) saves = std::atoi(argv[++i]);
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--door" && i + 1 < argc) doorProgram = std::filesystem::absolute(argv[++i]).string();
    else {
      std::fprintf(stderr, "usage: stress_nodes [--nodes N] [--saves M] [--dir PATH] [--door PROGRAM]\n");
      return 2;
    }
  }
  if (nodes < 1 || saves < nodes) {
    std::fprintf(stderr, "stress_nodes: need at least one node and one save per node\n");
    return 2;
  }
  bool removeDir = false;
  if (dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "skribstress.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 2;
    dir = pattern;
    removeDir = true;
  }
  std::filesystem::create_directories(dir);
  if (::chdir(dir.c_str()) != 0) return 2;
  std::filesystem::remove("Skrib.dat");
  { std::ofstream("door.cfg", std::ios::binary) << "GAP\r\n\r\n\r\n\r\n0\r\n"; }
  // For the door program: a node directory with its own DOOR.SYS for each node.
  for (int n = 0; doorProgram.size() && n < nodes; ++n) {
    const std::string nodeDir = "node" + std::to_string(n);
    std::filesystem::create_directories(nodeDir);
    std::ofstream("door" + std::to_string(n) + ".cfg", std::ios::binary) << "GAP\r\n" << nodeDir << "\r\n\r\n\r\n0\r\n";
    std::ofstream(nodeDir + "/DOOR.SYS", std::ios::binary)
        << "COM1:\r\n38400\r\n8\r\n" << n + 1 << "\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nnode " << n
        << "\r\nTown\r\n555\r\n555\r\n\r\n10\r\n1\r\n01/01/90\r\n3600\r\n60\r\nGR\r\n";
  }

  savesPerNode = (saves + nodes - 1) / nodes;
  const size_t bytes = sizeof(Shared) + sizeof(Stamp) * static_cast<size_t>(nodes) * savesPerNode;
  void* mem = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return 2;
  std::memset(mem, 0, bytes);
  shared = static_cast<Shared*>(mem);
  stamps = reinterpret_cast<Stamp*>(static_cast<char*>(mem) + sizeof(Shared));

  const auto begin = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  int assigned = 0;
  for (int n = 0; n < nodes; ++n) {
    const int mine = saves / nodes + (n < saves % nodes ? 1 : 0);
    assigned += mine;
    const pid_t pid = ::fork();
    if (pid == 0) {
      NodeProcess(n, mine);
      std::fflush(stderr);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  int crashed = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++crashed;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  std::vector<int> finalIds;
  const bool finalWell = ParseBoard(ReadFile("Skrib.dat"), finalIds);
  std::printf("nodes %d, saves %d, %.1f s, %.1f saves/s\n", nodes, assigned, seconds, assigned / seconds);
  std::printf("board size after each save:");
  for (int s = 0; s < 16; ++s)
    if (shared->sizes[s]) std::printf(" %d entries x%d", s, shared->sizes[s].load());
  std::printf("\nfinal board: %s, %zu entries\n", finalWell ? "well formed" : "TORN", finalIds.size());
  std::printf("lost %d, torn %d, over seven %d, failed runs %d, crashed nodes %d\n", shared->lost.load(),
              shared->torn.load() + (finalWell ? 0 : 1), shared->oversize.load(), shared->failed.load(), crashed);
  const bool ok = shared->lost == 0 && shared->torn == 0 && finalWell && shared->oversize == 0 && shared->failed == 0 &&
                  crashed == 0 && finalIds.size() == static_cast<size_t>(std::min(assigned, kMaxEntries));
  if (removeDir) {
    (void)::chdir("/");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return ok ? 0 : 1;
}
