// skrib --check: read the configuration and drop file as a start-up would, then print
// every DoorState field as one JSON object on standard output.
#pragma once

#include <string>

void RunCheck();
// The JSON object of the door state as it stands (texts as UTF-8).
std::string DoorStateJson();
