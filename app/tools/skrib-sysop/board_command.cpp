// board list | delete N | clear [DIR]: through the board-file functions, so under the
// same lock as the doors and written the same way (a new file renamed over the old).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/board_files.h"
#include "app/tools/skrib-sysop/sysop_commands.h"
#include "host/printable_text.h"
#include "pc/dos_files.h"

namespace {

// Carries out the board subcommands and turns each outcome into an exit code: 0 done, 1 failed, 2
// misused. BoardCommand checks the words and their count, then hands over to List, Delete or
// Clear. List reads through ReadBoard; the other two give EditBoard a callback that changes the
// entries in memory and answers whether anything changed. A nonzero DOS error from either function
// ends in Failed. Results go to standard output, complaints through Complain.
std::string DosErrorText(int err) {
  switch (err) {
    case pc::dos::kFileNotFound: return "file not found";
    case pc::dos::kPathNotFound: return "no such directory";
    case pc::dos::kTooManyOpenFiles: return "too many open files";
    case pc::dos::kAccessDenied: return "access denied";
    case pc::dos::kDiskReadError: return "read error";
    case pc::dos::kDiskWriteError: return "write error (disk full?)";
    case pc::dos::kLockViolation: return "another process has held its lock for 10 seconds";
    default: return "DOS error " + std::to_string(err);
  }
}

std::string Where(const std::string& dir) { return dir.empty() ? std::string("the current directory") : "'" + dir + "'"; }

// Answers 1, the exit code for a failed command, so that a caller can report and leave in one
// return statement.
int Failed(const std::string& what, const std::string& dir, int err) {
  Complain("cannot " + what + " the board in " + Where(dir) + ": " + DosErrorText(err));
  return 1;
}

void PrintEntry(size_t number, const SkribEntry& entry) {
  std::printf("%3zu  %s\n     %s\n", number, host::PrintableText(entry.Text.str()).c_str(),
              host::PrintableText(entry.Name.str()).c_str());
}

int List(const std::string& dir) {
  std::vector<SkribEntry> entries;
  bool exists = false;
  if (int err = ReadBoard(entries, &exists, dir)) return Failed("read", dir, err);
  // A missing board and an empty one differ only in the message; both count as success.
  if (entries.empty()) std::printf("%s\n", exists ? "the board is empty" : "there is no board yet (no Skrib.dat)");
  for (size_t i = 0; i < entries.size(); ++i) PrintEntry(i + 1, entries[i]);
  return 0;
}

bool ParseNumber(const std::string& text, size_t& number) {
  // Nine digits at most keep the value within 999999999, which fits even a 32-bit unsigned long.
  // The digit check also refuses "-1" and " 3", which strtoul would accept.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  number = std::strtoul(text.c_str(), nullptr, 10);
  // Entry numbers start at 1, so "0" fails here although it is all digits; "007" passes as 7.
  return number >= 1;
}

int Delete(size_t number, const std::string& dir) {
  // Numbered and removed under one lock; what went is shown, since another node may
  // have saved (and cut the oldest entry) since the sysop's list.
  SkribEntry removed;
  size_t count = 0;
  bool found = false;
  const int err = EditBoard(
      [&](std::vector<SkribEntry>& entries) {
        count = entries.size();
        // With 7 entries, 8 stops here and leaves the list untouched. ParseNumber has already
        // refused 0, so number - 1 below cannot wrap round.
        if (number > count) return false;
        removed = entries[number - 1];
        entries.erase(entries.begin() + static_cast<long>(number - 1));
        found = true;
        return true;
      },
      dir);
  // Checked before `found`, which the callback may have set even though the edit then failed.
  if (err) return Failed("change", dir, err);
  if (!found) {
    Complain("there is no entry " + std::to_string(number) + ": the board holds " + std::to_string(count) +
             (count == 1 ? " entry" : " entries"));
    return 1;
  }
  std::printf("deleted:\n");
  PrintEntry(number, removed);
  return 0;
}

int Clear(const std::string& dir) {
  size_t count = 0;
  const int err = EditBoard(
      [&](std::vector<SkribEntry>& entries) {
        count = entries.size();
        entries.clear();
        return count > 0;  // an empty or missing board stays as it is
      },
      dir);
  if (err) return Failed("change", dir, err);
  std::printf("cleared: %zu %s removed\n", count, count == 1 ? "entry" : "entries");
  return 0;
}

}  // namespace

int BoardCommand(const std::vector<std::string>& args) {
  const std::string sub = args.empty() ? std::string() : args[0];
  if (sub == "list" && args.size() <= 2) return List(args.size() == 2 ? args[1] : "");
  if (sub == "clear" && args.size() <= 2) return Clear(args.size() == 2 ? args[1] : "");
  if (sub == "delete" && (args.size() == 2 || args.size() == 3)) {
    size_t number = 0;
    if (!ParseNumber(args[1], number)) {
      Complain("'" + args[1] + "' is not an entry number (1, 2, ... as board list shows them)");
      return 2;
    }
    return Delete(number, args.size() == 3 ? args[2] : "");
  }
  Complain("usage: skrib-sysop board list [DIR] | delete N [DIR] | clear [DIR]");
  return 2;
}
