// skrib-sysop: the sysop's tool beside running doors: watch and join a call, moderate the
// board.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/tools/skrib-sysop/sysop_commands.h"

namespace {

// Picks the command from the first argument and passes the remaining ones to its function, whose
// result becomes the program's exit code. Help and version are answered here without touching a
// board. Complain, defined here, is shared with the command functions so that their messages carry
// the same prefix.
constexpr char kUsage[] =
    "usage: skrib-sysop attach PATH          watch and join the door offering its screen at PATH\n"
    "       skrib-sysop board list [DIR]     show the board's entries, numbered\n"
    "       skrib-sysop board delete N [DIR] remove entry N (as numbered by list)\n"
    "       skrib-sysop board clear [DIR]    remove every entry\n"
    "       skrib-sysop ibbs export [DIR]    the outbox as an FTN packet for the tosser\n"
    "       skrib-sysop ibbs import [DIR]    the echo's new posts onto the board\n"
    "       skrib-sysop ibbs check [DIR]     what is wrong with skribibs.cfg\n"
    "       skrib-sysop --help | --version\n"
    "\n"
    "DIR is the board's directory (default: the current one). While attached, the keys\n"
    "work as at the door's local keyboard; Ctrl-] detaches and leaves the call running.\n";

}  // namespace

void Complain(const std::string& message) { std::fprintf(stderr, "skrib-sysop: %s\n", message.c_str()); }

int main(int argc, char** argv) {
#ifdef SIGXFSZ  // Windows has no file-size limit signal
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit is then a failed write, reported, not death
#endif
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    // A call without arguments is misuse, so the usage goes to standard error with code 2; when
    // asked for with --help, it goes to standard output with code 0.
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& command = args[0];
  // The empty case has returned above, so begin() + 1 is valid; for "board list" this leaves just
  // "list".
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("skrib-sysop %s\n", SKRIB_VERSION);
    return 0;
  }
  if (command == "attach") return AttachCommand(rest);
  if (command == "board") return BoardCommand(rest);
  if (command == "ibbs") return IbbsCommand(rest);
  Complain("unknown command '" + command + "' (see --help)");
  return 2;
}
