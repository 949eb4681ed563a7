// Every module of the door library with state of its own registers how to bring it back
// to its initial values; ResetDoorLibrary does that for all (a new run, or a new test).
#pragma once

using StateResetFunction = void (*)();

struct StateReset {
  explicit StateReset(StateResetFunction function);
};

void ResetDoorLibrary();
