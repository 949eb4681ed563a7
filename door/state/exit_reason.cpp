/*
 * Keeps the first non-empty reason noted; later ones are dropped until a reset.
 */
#include "door/state/exit_reason.h"

#include "door/state/reset.h"

namespace {

std::string gReason;

const StateReset reset([] { gReason.clear(); });

}  // namespace

void NoteExitReason(std::string_view reason) {
  if (gReason.empty()) gReason = reason;
}

const std::string& ExitReason() { return gReason; }
