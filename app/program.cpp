/*
 * Prepares the DOS machine, console and door library, hands over the parameters, environment and
 * drop file, then runs the demo, the check or the door. That setup comes first because all three
 * run on it. Whichever runs, the exit code comes back in a ProgramEnded exception.
 */
#include "app/program.h"

#include <csignal>

#include "app/check.h"
#include "app/demo.h"
#include "app/event_log.h"
#include "app/skrib.h"
#include "door/config/drop_option.h"
#include "door/platform/console.h"
#include "door/state/exit_reason.h"
#include "door/state/reset.h"
#include "door/state/startup.h"
#include "pc/dos.h"
#include "pc/machine.h"

extern char** environ;

namespace {

std::map<std::string, std::string> ProcessEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    // Split at the first '=', so a value may hold more of them; an entry with none is skipped.
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return env;
}

}  // namespace

int RunProgram(host::Host& host, const ProgramOptions& options) {
#ifdef SIGXFSZ  // Windows has no file-size limit signal
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit is then a full disk: error 101, not death
#endif
  pc::PowerOn(host);
  ConsoleInit();
  ResetDoorLibrary();
  // The program name takes index 0, which makes the door's own first parameter number 1.
  std::vector<std::string> params{"SKRIB.EXE"};
  params.insert(params.end(), options.doorParams.begin(), options.doorParams.end());
  pc::dos::SetCommandLine(params);
  pc::dos::SetEnvironment(ProcessEnvironment());
  DropOption drop;
  std::string dropError;
  if (!options.drop.empty()) (void)ParseDropOption(options.drop, drop, dropError);  // main has said why not
  SetDropOption(drop);
  try {
    // --demo wins when --check is given too.
    if (options.demo) {
      RunDemo();
    } else if (options.check) {
      RunCheck();
    } else {
      DoorStartUp();
      LogCallStart();
      SkribMain();
      NoteExitReason("normal end");
    }
    // Has to leave by throwing ProgramEnded, as nothing after the try returns a code.
    pc::dos::Halt(0);
  } catch (const pc::dos::ProgramEnded& ended) {
    return ended.code;
  }
}
