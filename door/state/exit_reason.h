// Why the door is ending, noted by each way out just before it ends the program, for the
// event log. The first note stands: what the exit handler does after it is not the cause.
#pragma once

#include <string>
#include <string_view>

void NoteExitReason(std::string_view reason);
// Empty when no way out has noted one.
const std::string& ExitReason();
