/*
 * Turns the command line into a ProgramOptions and builds the help text, both from one table of
 * rows. ParseOptions looks up each leading option by name, settles its value and lets the row's
 * own function store it; what follows the options is left for the door as doorParams. UsageText
 * walks the same rows in table order, so a new row is both parsed and listed in the help without
 * further code.
 */
#include "app/options.h"

#include <functional>

namespace {

struct OptionRow {
  const char* name;
  bool takesValue;
  const char* help;
  std::function<void(ProgramOptions&, const std::string&)> apply;
  // Stays the last field: rows that leave it out get this default, as --com1 does, while --log
  // gives FILE.
  const char* valueName = "LINE";  // what the help shows after an option that takes a value
};

// Built on the first call and kept until the program exits, so the row pointer ParseOptions takes
// from it stays valid.
const std::vector<OptionRow>& Table() {
  static const std::vector<OptionRow> table = {
      {"--help", false, "show this help and exit", [](ProgramOptions& o, const std::string&) { o.help = true; }},
      {"--version", false, "show the version and exit", [](ProgramOptions& o, const std::string&) { o.version = true; }},
      {"--headless", false, "keep the local screen in memory; read no local keys",
       [](ProgramOptions& o, const std::string&) { o.headless = true; }},
      {"--sysop-console", false, "this terminal is the sysop's: the local screen, the sysop keys and Alt+D on it",
       [](ProgramOptions& o, const std::string&) { o.sysopConsole = true; }},
      {"--demo", false, "a console demo: echoes keys and shows extended key codes (ESC ends)",
       [](ProgramOptions& o, const std::string&) { o.demo = true; }},
      {"--check", false, "read the door config and drop file, print the door state as JSON",
       [](ProgramOptions& o, const std::string&) { o.check = true; }},
      {"--com1", true, "line behind COM1 (tty:DEV, tcp:HOST:PORT, listen:[HOST:]PORT, fd:N, stdio)",
       [](ProgramOptions& o, const std::string& v) { o.comLines[1] = v; }},
      {"--com2", true, "line behind COM2", [](ProgramOptions& o, const std::string& v) { o.comLines[2] = v; }},
      {"--com3", true, "line behind COM3", [](ProgramOptions& o, const std::string& v) { o.comLines[3] = v; }},
      {"--com4", true, "line behind COM4", [](ProgramOptions& o, const std::string& v) { o.comLines[4] = v; }},
      {"--spy", true, "offer the local screen and keys on this Unix socket (a pipe name on Windows) to skrib-sysop attach",
       [](ProgramOptions& o, const std::string& v) { o.spyPath = v; }, "PATH"},
      {"--log", true, "append one line per event (start, save, end with its reason) to this file",
       [](ProgramOptions& o, const std::string& v) { o.logPath = v; }, "FILE"},
      {"--caller", true, "the caller's line (any line above, or unix:PATH), on the drop file's port or COM1",
       [](ProgramOptions& o, const std::string& v) { o.caller = v; }},
      {"--drop", true, "the drop file (its name picks the BBS type; DOORCONFIG optional) or its directory",
       [](ProgramOptions& o, const std::string& v) { o.drop = v; }, "PATH"},
  };
  return table;
}

}  // namespace

// Options are applied as they are read: on false, those before the wrong one are already stored
// and doorParams is untouched.
bool ParseOptions(const std::vector<std::string>& args, ProgramOptions& options, std::string& error) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Ends the options and is itself dropped, so a door parameter may begin with two dashes. It is
    // tested before the prefix check, which would pass it on to the lookup as an unknown option.
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.rfind("--", 0) != 0) break;  // the door's own parameters start here
    std::string name = arg, value;
    // Only the first '=' splits: "--log=a=b" gives the value "a=b", and "--log=" gives an empty
    // value that still counts as given.
    const size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const OptionRow* row = nullptr;
    for (const OptionRow& r : Table())
      if (name == r.name) row = &r;
    if (!row) {
      error = "unknown option '" + name + "' (see --help)";
      return false;
    }
    if (row->takesValue && eq == std::string::npos) {
      if (i + 1 >= args.size()) {
        error = "option '" + name + "' needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, even "--help". With "--log x.txt
      // DOOR.CFG", i goes from 0 to 1 here and the loop moves it to 2, where the door's parameters
      // start.
      value = args[++i];
    } else if (!row->takesValue && eq != std::string::npos) {
      error = "option '" + name + "' takes no value";
      return false;
    }
    row->apply(options, value);
  }
  // i is the first argument not taken as an option; when all were taken it equals args.size() and
  // doorParams ends up empty.
  options.doorParams.assign(args.begin() + static_cast<long>(i), args.end());
  return true;
}

std::string UsageText() {
  std::string text = "usage: skrib [options] DOORCONFIG [/L | IRQ]\n       skrib [options] --drop DROPFILE\n\noptions:\n";
  for (const OptionRow& r : Table()) {
    std::string left = std::string("  ") + r.name + (r.takesValue ? std::string(" ") + r.valueName : "");
    // Only pads, since resize would cut a longer text: "  --log FILE" has 12 characters and gets 8
    // spaces.
    if (left.size() < 20) left.resize(20, ' ');
    text += left + " " + r.help + "\n";
  }
  return text;
}
