// The sysop's commands; each answers the program's exit code (0 done, 1 failed, 2 misused).
#pragma once

#include <string>
#include <vector>

int AttachCommand(const std::vector<std::string>& args);
int BoardCommand(const std::vector<std::string>& args);
int IbbsCommand(const std::vector<std::string>& args);

// A one-line message on standard error, after the program's name.
void Complain(const std::string& message);
