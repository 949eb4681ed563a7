// PCBOARD.SYS and USERS as the BBS wrote them, read by door start-up.
//
// Input: the first 128 bytes are PCBOARD.SYS (its one record; a shorter input is a short
// file and USERS is empty), the rest is USERS. The split is fixed so that a mutation of
// either file leaves the other in place: the user record number at offset 23 keeps
// pointing at a record, and the fields of that record are what gets fuzzed.
#include <algorithm>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kPcBoardRecordSize = 128;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t at = std::min(size, kPcBoardRecordSize);
  skribfuzz::FuzzDropFiles("PCB", {{"PCBOARD.SYS", input.substr(0, at)}, {"USERS", input.substr(at)}});
  return 0;
}
