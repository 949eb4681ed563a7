/*
 * Runs each reset function once on registration and again, in that order, on ResetDoorLibrary.
 */
#include "door/state/reset.h"

#include <vector>

namespace {
std::vector<StateResetFunction>& Registry() {
  // Built on first use, so static initialisers in other files can register in any order.
  static std::vector<StateResetFunction> registry;
  return registry;
}
}  // namespace

StateReset::StateReset(StateResetFunction function) {
  Registry().push_back(function);
  function();
}

void ResetDoorLibrary() {
  for (StateResetFunction f : Registry()) f();
}
