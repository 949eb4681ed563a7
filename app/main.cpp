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
#include "host/real/real_host.h"
#include "host/spy/spy_host.h"

namespace {

bool NeedsLocalKeys(const ProgramOptions& options) {
  if (options.demo) return true;
  if (options.check || options.doorParams.size() < 2) return false;
  std::string second = options.doorParams[1];
  for (char& c : second) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return second == "/L";
}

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
  for (int port = 1; port <= 4; ++port) {
    if (options.comLines[port].empty()) continue;
    if (!host::ConfigureComLine(port, options.comLines[port], error)) {
      std::fprintf(stderr, "skrib: --com%d: %s\n", port, error.c_str());
      return 2;
    }
  }
  if (!options.caller.empty() && !host::ConfigureCallerLine(options.caller, error)) {
    std::fprintf(stderr, "skrib: --caller: %s\n", error.c_str());
    return 2;
  }
  if (DropOption drop; !options.drop.empty() && !ParseDropOption(options.drop, drop, error)) {
    std::fprintf(stderr, "skrib: %s\n", error.c_str());
    return 2;
  }
  // A log that cannot be written is a set-up error, found before any caller sees the door.
  const bool logged = !options.logPath.empty() && !options.check && !options.demo;
  if (logged && !OpenEventLog(options.logPath, error)) {
    std::fprintf(stderr, "skrib: --log: %s\n", error.c_str());
    return 2;
  }
  host::RealHostOptions hostOptions;
  hostOptions.headless = options.headless || options.check || host::AnyComLineOnStdio() ||
                         host::CallerLineSharesTerminal() || !::isatty(0) || !::isatty(1);
  // Without a sysop's terminal a hang-up signal can only mean the caller: a lost carrier,
  // not the end of the process. With one, it means that terminal is gone, as before.
  if (hostOptions.headless) host::CatchHangupSignal();
  auto realHost = host::CreateRealHost(hostOptions);
  std::unique_ptr<host::SpyHost> spy;
  if (!options.spyPath.empty() && !(spy = host::SpyHost::Open(*realHost, options.spyPath, error))) {
    host::ShutdownRealHost(*realHost);
    std::fprintf(stderr, "skrib: --spy: %s\n", error.c_str());
    return 2;
  }
  // A local logon asks the sysop's name and the demo echoes keys: with no keyboard (no
  // terminal, or one that cannot show the screen) and no watcher to type, they would wait for good.
  if (!spy && !realHost->HasTerminal() && NeedsLocalKeys(options)) {
    host::ShutdownRealHost(*realHost);
    std::fprintf(stderr, "skrib: %s needs the sysop's terminal (or --spy, to type from another); there is none here\n",
                 options.demo ? "--demo" : "a local logon (/L)");
    return 2;
  }
  const int code = RunProgram(spy ? static_cast<host::Host&>(*spy) : *realHost, options);
  if (logged) LogCallEnd(code);
  spy.reset();  // the watchers learn the door has ended; the socket goes
  host::ShutdownRealHost(*realHost);
  return code;
}
