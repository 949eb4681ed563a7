// The event log (--log FILE): one line per event, appended under an exclusive flock so
// that the nodes of a BBS can share one file. A line holds the date and time, the node,
// the process and the event; texts from callers and drop files stand in double quotes
// with control bytes escaped. Nothing else of the drop files is written: no passwords.
#pragma once

#include <string>
#include <string_view>

#include "app/board_files.h"

// Checks that `path` can be appended to (creating it) and logs to it from then on; false
// with the reason when it cannot.
bool OpenEventLog(const std::string& path, std::string& error);
void CloseEventLog();

// The call has started: the caller's name, the node, the rate (or local); then the
// character set the caller's line chose, when it was not plain code page 437.
void LogCallStart();
// An entry went onto the board.
void LogEntrySaved(const SkribEntry& entry);
// A diagnostic that the sysop must find in the log (or only there, when standard error is
// the caller's line).
void LogNote(std::string_view cp437Line);
// The door has ended: the reason its way out noted, and the exit code.
void LogCallEnd(int exitCode);

// A line's event part, as LogCallEnd writes it (for the tests).
std::string EndEvent(const std::string& reason, int exitCode);
