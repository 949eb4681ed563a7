// skribibs.cfg as ReadIbbsConfig reads it through the door's DOS: whatever the file
// holds, reading ends with 0, what it took agrees with itself (a good address parses,
// every twit is a twit) and every problem, of the reading or of the check, is one line.
#include <string>

#include "app/ibbs/ftn_address.h"
#include "app/ibbs/ibbs_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The machine and the confinement are set once: reading a file needs nothing else.
  static const bool ready = [] {
    (void)skribfuzz::FreshMachine();
    skribfuzz::ConfineToWorkDir();
    return true;
  }();
  (void)ready;
  skribfuzz::WriteFile(ibbs::kConfigFile, std::string_view(reinterpret_cast<const char*>(data), size));
  ibbs::IbbsConfig config;
  skribfuzz::Check(ibbs::ReadIbbsConfig("", config) == 0, "reading skribibs.cfg failed");
  skribfuzz::Check(config.exists, "skribibs.cfg not found");
  ibbs::FtnAddress a;
  if (config.addressOk) {
    skribfuzz::Check(ibbs::ParseFtnAddress(config.addressText, a) && a.SameNode(config.address),
                     "an address taken that does not parse");
  }
  if (config.uplinkOk) {
    skribfuzz::Check(ibbs::ParseFtnAddress(config.uplinkText, a) && a.SameNode(config.uplink),
                     "an uplink taken that does not parse");
  }
  for (const std::string& twit : config.twits) skribfuzz::Check(ibbs::IsTwit(config, twit), "a twit not a twit");
  for (const std::string& p : config.problems) {
    skribfuzz::Check(p.find_first_of("\r\n") == std::string::npos, "a problem of more than one line");
  }
  // The check only looks at the directories named (stat), whatever they are.
  for (const std::string& p : ibbs::CheckIbbsConfig(config)) {
    skribfuzz::Check(!p.empty() && p.find_first_of("\r\n") == std::string::npos, "a check line empty or of more lines");
  }
  return 0;
}
