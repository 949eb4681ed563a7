/*
 * Blocks only in the descriptor waiter, with no input descriptor, and leaves the routing of
 * diagnostics to the shared standard error routine.
 */
#include "host/real/headless_host.h"

#include <unistd.h>

#include <limits>

#include "host/real/diagnostics.h"

namespace host {

MultitaskerAnswers PreemptiveHostAnswers() {
  MultitaskerAnswers a;
  a.windowsCheckAl = 4;
  return a;
}

void HeadlessHost::WaitUntil(int64_t deadline) {
  for (;;) {
    const int64_t now = NowMicros();
    if (deadline <= now) return;
    // The maximum is passed on unreduced, because the waiter takes only that exact value as no
    // limit.
    const int64_t timeout = deadline == std::numeric_limits<int64_t>::max() ? deadline : deadline - now;
    if (waiter_.Wait(timeout, -1).woken) return;
  }
}

void HeadlessHost::Diagnostic(std::string_view cp437Line) { WriteDiagnosticToStderr(cp437Line); }

MultitaskerAnswers HeadlessHost::Multitasker() { return PreemptiveHostAnswers(); }

}  // namespace host
