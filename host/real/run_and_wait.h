// Starting a program in the foreground and waiting for it, as the shell does.
#pragma once

#include <string>

namespace host {

// Runs `program` (a path; a bare name is looked up on PATH) with no arguments and waits for
// it to end, ignoring SIGINT and SIGQUIT meanwhile so that ^C reaches only the program.
// False when it could not be started; its own exit code does not matter.
bool RunAndWait(const std::string& program);

}  // namespace host
