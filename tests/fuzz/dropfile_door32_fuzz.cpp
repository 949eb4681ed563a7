// DOOR32.SYS as the BBS wrote it, read by door start-up (a comm type 2 handle that is no
// connected socket, as every handle in here is, ends start-up with its report).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skribfuzz::FuzzDropFiles("DOOR32", {{"DOOR32.SYS", {reinterpret_cast<const char*>(data), size}}});
  return 0;
}
