/*
 * Two process-wide settings, the log writer and the standard error flag, steer each line; they are
 * read anew on each call, so a change affects only later lines.
 */
#include "host/real/diagnostics.h"

#include <unistd.h>

#include <string>

#include "host/cp437.h"
#include "host/host.h"

namespace host {
namespace {

DiagnosticLog gLog = nullptr;
bool gStderrIsTheCallers = false;

}  // namespace

void SetDiagnosticLog(DiagnosticLog log) { gLog = log; }

void SetStderrIsTheCallers(bool callers) { gStderrIsTheCallers = callers; }

bool StderrIsTheCallers() { return gStderrIsTheCallers; }

void WriteDiagnosticToStderr(std::string_view cp437Line) {
  if (gStderrIsTheCallers) {
    if (gLog) gLog(cp437Line);
    return;
  }
  const std::string text = Cp437ToUtf8(cp437Line) + "\n";
  (void)!::write(2, text.data(), text.size());
}

void Notice(Host& host, std::string_view cp437Line) {
  host.Diagnostic(cp437Line);
  // With the flag set, a Diagnostic that ends in WriteDiagnosticToStderr has already logged this
  // line.
  if (gLog && !gStderrIsTheCallers) gLog(cp437Line);
}

}  // namespace host
