#include "app/check.h"

#include "door/config/door_config.h"

void RunCheck() { ReadDoorConfig(); }
std::string DoorStateJson() { return "{}"; }
