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
#include "bench/board_nodes.h"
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

// The door program once, as node `node`'s caller saving `text`: answers the terminal
// probe and the prompts as they appear on the line. Its exit code, or -1.
int RunDoorProgram(int node, const std::string& text) {
  boardnodes::DoorProgram door;
  if (!boardnodes::StartDoorProgram(doorProgram, "door" + std::to_string(node) + ".cfg", door)) return -1;
  const bool saved = boardnodes::PlaySave(door, text, 60'000);  // a door silent for a minute is stuck
  while (saved && boardnodes::ReadFromDoor(door, 60'000)) {
  }  // on to the door's end
  bool endedAlready = false;
  const int status = boardnodes::FinishDoorProgram(door, true, endedAlready);
  if (!saved) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Entry ids (node * savesPerNode + save) in board order; false when the bytes are not a
// well-formed board of entries that nodes saved.
bool ParseBoard(const std::string& bytes, std::vector<int>& ids) {
  static const std::regex text("p([0-9]+) s([0-9]+)"), name("node ([0-9]+)");
  ids.clear();
  std::vector<std::string> lines;
  if (!boardnodes::BoardLines(bytes, lines)) return false;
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
    const int code = doorProgram.empty() ? boardnodes::RunDoorInProcess("node " + std::to_string(node), text) : RunDoorProgram(node, text);
    stamps[id].done = shared->clock.fetch_add(1) + 1;
    if (code != 0) {
      std::fprintf(stderr, "node %d: save %d ended with exit code %d\n", node, i, code);
      ++shared->failed;
      continue;
    }
    // The board as another node would find it now (it is only ever replaced whole).
    std::vector<int> ids;
    if (!ParseBoard(boardnodes::ReadFile("Skrib.dat"), ids)) {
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
  boardnodes::WriteLocalConfig();
  // For the door program: a node directory with its own DOOR.SYS for each node.
  for (int n = 0; doorProgram.size() && n < nodes; ++n)
    boardnodes::WriteRemoteNode("door" + std::to_string(n) + ".cfg", "node" + std::to_string(n), n + 1,
                                "node " + std::to_string(n));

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
  const bool finalWell = ParseBoard(boardnodes::ReadFile("Skrib.dat"), finalIds);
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
