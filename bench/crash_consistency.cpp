// A door killed with SIGKILL at random moments while it saves onto the board, many times
// over, and the board checked after every kill.
//
//   crash_consistency [--kills N] [--window-us W] [--seed S] [--dir PATH] [--door PROGRAM]
//
// Each round forks a door process that saves entry after entry (the whole door each
// time, on the simulated PC, with the board's real files): every save onto a board of
// seven is the append and the cut-back in one. Some rounds first give the board more
// than seven entries and have the process cut it back on its own before saving. The
// process reports each finished save through a pipe; after a random wait of up to W
// microseconds from its first save it is killed, and the board must then be whole:
// CR LF lines, two to an entry, a run of consecutive saves ending in the last reported
// save or the one after it, and of the size the cut-back rule gives.
// With --door, each round is a run of the door program itself (for example build/skrib)
// with the caller scripted on its standard input and output (--com1 stdio): it is killed
// up to W microseconds after the caller answered Y to the save prompt, one save a round.
// Exit status 1 when any board was torn or lost a save.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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
#include "pc/machine.h"

namespace {

constexpr int kMaxEntries = 7;

std::string Board(int first, int last) {
  std::string bytes;
  for (int i = first; i <= last; ++i) bytes += "save " + std::to_string(i) + "\r\nnode 1\r\n";
  return bytes;
}

void WriteBoard(int first, int last) {
  std::ofstream out("Skrib.dat", std::ios::binary | std::ios::trunc);
  out << Board(first, last);
}

// The save numbers on a well-formed board, in order; false when it is torn.
bool ParseBoard(const std::string& bytes, std::vector<int>& saves) {
  static const std::regex text("save ([0-9]+)");
  saves.clear();
  std::vector<std::string> lines;
  if (!boardnodes::BoardLines(bytes, lines)) return false;
  for (size_t i = 0; i < lines.size(); i += 2) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, text) || lines[i + 1] != "node 1") return false;
    saves.push_back(std::stoi(m[1]));
  }
  return true;
}

// The door process: optionally the cut-back on its own, then saves from `next` on; each
// finished step is written to the pipe (the cut-back as -1). Killed from outside.
[[noreturn]] void DoorProcess(int fd, bool trimFirst, int next) {
  auto report = [fd](int value) {
    if (::write(fd, &value, sizeof value) != sizeof value) ::_exit(3);
  };
  report(0);  // started
  if (trimFirst) {
    if (TrimBoard() != 0) ::_exit(4);
    report(-1);
  }
  for (;; ++next) {
    if (boardnodes::RunDoorInProcess("node 1", "save " + std::to_string(next)) != 0) ::_exit(5);
    report(next);
  }
}

// One round with the door program: the caller answers up to the save prompt, says Y,
// and the door is killed `waitMicros` later. Answers whether the door had already ended
// by itself (with exit code 0: the save is done) before the kill.
bool DoorProgramRound(const std::string& program, int save, int waitMicros, bool& failed) {
  failed = false;
  boardnodes::DoorProgram door;
  if (!boardnodes::StartDoorProgram(program, "remote.cfg", door)) return false;
  if (boardnodes::PlaySave(door, "save " + std::to_string(save), 30'000)) {
    ::usleep(static_cast<useconds_t>(waitMicros));
  } else {
    failed = true;
  }
  bool endedAlready = false;
  const int status = boardnodes::FinishDoorProgram(door, true, endedAlready);
  if (endedAlready && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) failed = true;
  return endedAlready;
}

}  // namespace

int main(int argc, char** argv) {
  int kills = 500;
  int windowMicros = 20000;
  unsigned seed = std::random_device{}();
  std::string dir, doorProgram;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--kills" && i + 1 < argc) kills = std::atoi(argv[++i]);
    else if (a == "--window-us" && i + 1 < argc) windowMicros = std::atoi(argv[++i]);
    else if (a == "--seed" && i + 1 < argc) seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (a == "--dir" && i + 1 < argc) dir = argv[++i];
    else if (a == "--door" && i + 1 < argc) doorProgram = std::filesystem::absolute(argv[++i]).string();
    else {
      std::fprintf(stderr, "usage: crash_consistency [--kills N] [--window-us W] [--seed S] [--dir PATH] [--door PROGRAM]\n");
      return 2;
    }
  }
  bool removeDir = false;
  if (dir.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "skribcrash.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 2;
    dir = pattern;
    removeDir = true;
  }
  std::filesystem::create_directories(dir);
  if (::chdir(dir.c_str()) != 0) return 2;
  boardnodes::WriteLocalConfig();
  // The door program's call: COM1 from a DOOR.SYS in node1/, the caller named "node 1".
  boardnodes::WriteRemoteNode("remote.cfg", "node1", 1, "node 1");
  std::filesystem::remove("Skrib.dat");

  std::mt19937 random(seed);
  int torn = 0, lost = 0, wrongSize = 0, doorFailures = 0, leftovers = 0, trimRounds = 0;
  long savesDone = 0, landed = 0;
  std::vector<int> saves;
  int first = 1, last = 0;  // the board holds saves first..last
  const auto begin = std::chrono::steady_clock::now();
  for (int round = 0; round < kills; ++round) {
    // Every tenth round: a board made longer by hand, cut back by the process first (and
    // again in the next round when the kill came before the cut-back was done).
    const bool longBoard = doorProgram.empty() && round % 10 == 9;
    const bool trimFirst = longBoard || last - first + 1 > kMaxEntries;
    if (longBoard) {
      first = last + 1;
      last = first + 7 + static_cast<int>(random() % 6);  // 8 to 13 entries
      WriteBoard(first, last);
      ++trimRounds;
    }
    const int count0 = last - first + 1;
    int reported = last;
    bool trimmed = false;
    if (!doorProgram.empty()) {
      bool failed = false;
      std::uniform_int_distribution<int> wait(0, windowMicros);
      if (DoorProgramRound(doorProgram, last + 1, wait(random), failed)) reported = last + 1;
      if (failed) ++doorFailures;
    } else {
    int fds[2];
    if (::pipe(fds) != 0) return 2;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      DoorProcess(fds[1], trimFirst, last + 1);
    }
    ::close(fds[1]);
    int value = 1;
    if (::read(fds[0], &value, sizeof value) != sizeof value) return 2;  // started
    std::uniform_int_distribution<int> wait(0, windowMicros);
    ::usleep(static_cast<useconds_t>(wait(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) ++doorFailures;
    // What the process finished before it died.
    while (::read(fds[0], &value, sizeof value) == sizeof value) {
      if (value == -1) trimmed = true;
      else reported = value;
    }
    ::close(fds[0]);
    }
    savesDone += reported - last;
    if (std::filesystem::exists("skrib.new")) ++leftovers;

    if (!ParseBoard(boardnodes::ReadFile("Skrib.dat"), saves)) {
      std::fprintf(stderr, "round %d: torn board\n", round);
      ++torn;
      WriteBoard(first, last);  // go on from a known board
      continue;
    }
    bool consecutive = !saves.empty() || (count0 == 0 && reported == last);
    for (size_t i = 1; i < saves.size(); ++i) consecutive = consecutive && saves[i] == saves[i - 1] + 1;
    const int newest = saves.empty() ? last : saves.back();
    if (!consecutive || newest < reported || newest > reported + 1) {
      std::fprintf(stderr, "round %d: saves up to %d reported, board ends in %d (%s)\n", round, reported, newest,
                   consecutive ? "consecutive" : "with a gap");
      ++lost;
    } else {
      // The size the cut-back rule gives: a save onto seven keeps seven, onto fewer adds
      // one; no save lands before an asked-for cut-back is done.
      const int size = static_cast<int>(saves.size());
      int expected = count0;
      if (trimFirst && (trimmed || newest > last)) expected = kMaxEntries;
      for (int s = last; s < newest; ++s) expected = expected == kMaxEntries ? kMaxEntries : expected + 1;
      const bool sizeOk = size == expected || (trimFirst && newest == last && size == kMaxEntries);
      if (!sizeOk || (trimmed && size != kMaxEntries)) {
        std::fprintf(stderr, "round %d: %d entries after the kill\n", round, size);
        ++wrongSize;
      }
    }
    if (!saves.empty() && saves.back() > last) landed += saves.back() - last;
    if (!saves.empty()) {
      first = saves.front();
      last = saves.back();
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("kills %d (%d of them during a cut-back of a longer board), seed %u, window %d us, %.1f s\n", kills,
              trimRounds, seed, windowMicros, seconds);
  std::printf("saves reported done before the kills %ld, saves on the board %ld; kills that left skrib.new behind "
              "(inside a save) %d\n",
              savesDone, landed, leftovers);
  std::printf("lost %d, torn %d, wrong size %d, doors that ended on their own %d\n", lost, torn, wrongSize,
              doorFailures);
  if (removeDir) {
    (void)::chdir("/");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return lost == 0 && torn == 0 && wrongSize == 0 && doorFailures == 0 ? 0 : 1;
}
