// Events that a Windows line's own threads set when bytes or a hang-up arrive, waited on
// by every blocking wait of the host beside the console and the sockets. A line's threads
// may outlive the host (a process ending), so they signal an event, never the host.
#pragma once

#include <windows.h>

namespace host {

void WatchLineEvent(HANDLE event, bool watch);

}  // namespace host
