#include "app/skrib.h"

#include "door/console/door_console.h"
#include "door/state/door_state.h"

void SkribMain() {
  DoorState.DoorTitle = "The Skrib v5.2";
  DoorClearScreen();
  DoorWriteLn("The Skrib v5.2");
}
