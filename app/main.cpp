// skrib: the door program.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "app/event_log.h"
#include "app/options.h"
#include "app/program.h"
#include "door/config/drop_option.h"
#include "host/lines/caller_line.h"
#include "host/lines/com_lines.h"
#include "host/real/diagnostics.h"
#include "host/real/real_host.h"
#include "host/spy/spy_host.h"

namespace {

bool LocalLogon(const ProgramOptions& options) {
  if (options.demo || options.check || options.doorParams.size() < 2) return false;
  std::string second = options.doorParams[1];
  for (char& c : second) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return second == "/L";
}

// Before any line or host exists: the same routing as the host's own diagnostics.
void Complain(const std::string& line) { host::WriteDiagnosticToStderr("skrib: " + line); }

}  // namespace

int main(int argc, char** argv) {
  ProgramOptions options;
  std::string error;
  if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "skrib: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("skrib %s\n", SKRIB_VERSION);
    return 0;
  }
  const bool localLogon = LocalLogon(options);
  // A hang-up signal is a lost carrier, whatever the terminal: the call ends through the
  // exit handler. A local logon or the demo whose terminal has gone ends the same way.
  host::CatchHangupSignal();

  std::string lineError;
  for (int port = 1; port <= 4 && lineError.empty(); ++port) {
    if (options.comLines[port].empty()) continue;
    if (!host::ConfigureComLine(port, options.comLines[port], error))
      lineError = "--com" + std::to_string(port) + ": " + error;
  }
  if (lineError.empty() && !options.caller.empty() && !host::ConfigureCallerLine(options.caller, error))
    lineError = "--caller: " + error;
  if (DropOption drop; lineError.empty() && !options.drop.empty() && !ParseDropOption(options.drop, drop, error))
    lineError = error;

  // The terminal the door was started on is the sysop's only when the sysop says so (/L,
  // --sysop-console) and no line of the caller's is on it. Anything else may be the
  // caller's pty: no local screen or keys there, and no messages either.
  const bool callerOnTerminal = host::AnyComLineOnStdio() || host::CallerLineSharesTerminal();
  const bool vouched = localLogon || options.demo || options.sysopConsole;
  const bool terminal = ::isatty(0) || ::isatty(1);
  const bool unclaimed = terminal && !vouched && !callerOnTerminal && !options.check;
  host::SetTerminalUnclaimed(unclaimed && options.caller.empty());
  host::SetStderrIsTheCallers(host::AnyComLineReachesStderr() || host::LineReachesStderr(options.caller) ||
                              (unclaimed && host::StderrIsStandardInOrOut()));

  // A log that cannot be written is a set-up error, found before any caller sees the door.
  const bool logged = !options.logPath.empty() && !options.check && !options.demo;
  if (logged && !OpenEventLog(options.logPath, error)) {
    Complain("--log: " + error);
    return 2;
  }
  if (logged) host::SetDiagnosticLog(&LogNote);
  if (!lineError.empty()) {
    Complain(lineError);
    return 2;
  }

  host::RealHostOptions hostOptions;
  hostOptions.headless = options.headless || options.check || callerOnTerminal || !vouched || !::isatty(0) ||
                         !::isatty(1);
  auto realHost = host::CreateRealHost(hostOptions);
  std::unique_ptr<host::SpyHost> spy;
  if (!options.spyPath.empty() && !(spy = host::SpyHost::Open(*realHost, options.spyPath, error))) {
    host::ShutdownRealHost(*realHost);
    Complain("--spy: " + error);
    return 2;
  }
  // A local logon asks the sysop's name and the demo echoes keys: with no keyboard (no
  // terminal, or one that cannot show the screen) and no watcher to type, they would wait for good.
  if (!spy && !realHost->HasTerminal() && (localLogon || options.demo)) {
    host::ShutdownRealHost(*realHost);
    Complain(std::string(options.demo ? "--demo" : "a local logon (/L)") +
             " needs the sysop's terminal (or --spy, to type from another); there is none here");
    return 2;
  }
  const int code = RunProgram(spy ? static_cast<host::Host&>(*spy) : *realHost, options);
  if (logged) LogCallEnd(code);
  spy.reset();  // the watchers learn the door has ended; the socket goes
  host::ShutdownRealHost(*realHost);
  host::SetDiagnosticLog(nullptr);
  return code;
}
