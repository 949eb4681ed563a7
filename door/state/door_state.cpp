/*
 * Holds the call's record and restores its defaults on every reset.
 */
#include "door/state/door_state.h"

#include "door/state/reset.h"

DoorStateRecord DoorState;

namespace {
const StateReset reset([] { DoorState = DoorStateRecord{}; });
}
