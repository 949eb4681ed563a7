// Where the real host's one-line diagnostics go: standard error, as UTF-8, unless standard
// error is the caller's line (a pty-native BBS hands the door one terminal for all three
// streams); then into the event log only, and nowhere when there is none. The caller
// never reads the door's own messages.
#pragma once

#include <string_view>

namespace host {

class Host;

// The event log's writer (cp437 text); null for none.
using DiagnosticLog = void (*)(std::string_view cp437Line);
void SetDiagnosticLog(DiagnosticLog log);
void SetStderrIsTheCallers(bool callers);
bool StderrIsTheCallers();

// A diagnostic on standard error, or in the log when standard error is the caller's.
void WriteDiagnosticToStderr(std::string_view cp437Line);
// A line the sysop must find on standard error and in the log as well: the host's own
// diagnostic, then the log (once, when the diagnostic did not go there already).
void Notice(Host& host, std::string_view cp437Line);

}  // namespace host
