// DORINFO1.DEF as the BBS wrote it, read by door start-up.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skribfuzz::FuzzDropFiles("RBBS", {{"DORINFO1.DEF", {reinterpret_cast<const char*>(data), size}}});
  return 0;
}
