// Drop files of random bytes: every reader either reads them or ends with one of its
// own messages, never anything else.
#include <gtest/gtest.h>

#include <random>

#include "drop_test.h"

namespace {

using droptest::DropRun;

std::string RandomFile(std::mt19937& rng) {
  // Mostly the bytes that steer a reader: line ends, Ctrl-Z, digits, signs, blanks.
  static const std::string steer = "\r\n\r\n\x1A 0123456789+-$.COMGRYNTRUEKB";
  std::uniform_int_distribution<int> length(0, 3000), pick(0, 9), any(0, 255);
  std::uniform_int_distribution<size_t> steerIndex(0, steer.size() - 1);
  std::string bytes(static_cast<size_t>(length(rng)), ' ');
  for (char& c : bytes) c = pick(rng) < 7 ? steer[steerIndex(rng)] : static_cast<char>(any(rng));
  return bytes;
}

TEST(HostileDropFiles, RandomBytesReadOrFailCleanly) {
  const struct {
    const char* keyword;
    const char* file;
    const char* readError;
  } types[] = {
      {"GAP", "DOOR.SYS", "\xFE ERROR: Could not read from file: C:\\BBS\\DOOR.SYS"},
      {"RBBS", "DORINFO1.DEF", "\xFE ERROR reading from file: C:\\BBS\\DORINFO1.DEF"},
      {"WC", "CALLINFO.BBS", "\xFE ERROR reading from file: C:\\BBS\\CALLINFO.BBS!"},
      {"SF", "SFDOORS.DAT", "\xFE ERROR reading from file: C:\\BBS\\SFDOORS.DAT!"},
      {"TRIBBS", "TRIBBS.SYS", "\xFE ERROR reading from file: C:\\BBS\\TRIBBS.SYS!"},
      {"WWIV", "CHAIN.TXT", "\xFE ERROR reading from file: C:\\BBS\\CHAIN.TXT!"},
      {"PCB", "PCBOARD.SYS", "\xFE ERROR reading from file: C:\\BBS\\"},  // PCBOARD.SYS! or USERS!
  };
  std::mt19937 rng(20261222);
  for (const auto& t : types) {
    for (int round = 0; round < 30; ++round) {
      SCOPED_TRACE(std::string(t.keyword) + " round " + std::to_string(round));
      DropRun run(t.keyword);
      run.Drop(t.file, RandomFile(rng));
      if (std::string(t.keyword) == "PCB") run.Drop("USERS", RandomFile(rng));
      EXPECT_EQ(run.Read(), 0);
      if (run.Failed()) {
        EXPECT_EQ(run.m.sim.beeps, 2);
        EXPECT_EQ(run.Message().rfind(t.readError, 0), 0u) << run.Message();
      }
    }
  }
}

}  // namespace
