// The command line: skrib [options] DOORCONFIG [/L | IRQ]. Options come first and are
// taken off, so the door sees its own parameters 1 and 2 exactly as given.
#pragma once

#include <string>
#include <vector>

struct ProgramOptions {
  bool help = false;
  bool version = false;
  bool headless = false;
  bool sysopConsole = false;  // --sysop-console: the terminal the door was started on is the sysop's
  bool demo = false;
  bool check = false;
  std::string comLines[5];  // index 1..4: --com1 .. --com4
  std::string spyPath;      // --spy: the socket that offers the local screen
  std::string logPath;      // --log: the event log
  std::string caller;       // --caller: the caller's line, behind the port the drop file names
  std::string drop;         // --drop: the drop file or its directory, in place of DoorConfig line 2
  std::vector<std::string> doorParams;  // DOORCONFIG and what follows
};

// False with a one-line reason for a wrong option.
bool ParseOptions(const std::vector<std::string>& args, ProgramOptions& options, std::string& error);
std::string UsageText();
