// PCBOARD.SYS and USERS as the BBS wrote them, read by door start-up. The first input
// byte splits the rest between the two files.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const skribfuzz::TwoParts parts = skribfuzz::SplitInput(data, size);
  skribfuzz::FuzzDropFiles("PCB", {{"PCBOARD.SYS", parts.first}, {"USERS", parts.second}});
  return 0;
}
