// Every module of the door library with state of its own registers how to bring it back
// to its initial values; ResetDoorLibrary does that for all (a new run, or a new test).
// The registered function is also the state's only initialiser: it runs once when it is
// registered, so an initial value is written in one place and a new global cannot be
// left out of the reset without being left uninitialised too.
#pragma once

using StateResetFunction = void (*)();

struct StateReset {
  explicit StateReset(StateResetFunction function);
};

void ResetDoorLibrary();
