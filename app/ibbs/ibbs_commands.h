// What `skrib-sysop ibbs export | import | check [DIR]` do, for a board in `dir` (a path
// as the board commands take it; empty for the current directory). Each answers the
// exit code (0 done, 1 failed) and leaves lines for standard output in `out` and for
// standard error in `err`.
//
// Their state lives beside the board in skrib.ibs: the last MSGID serial given, the
// import's high-water mark in its message area, and the keys of the last 512 posts seen.
// skrib.ilk is the lock that keeps two runs of these commands apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ibbs {

inline constexpr char kStateFile[] = "skrib.ibs";
inline constexpr char kStateNewFile[] = "skribibs.new";
inline constexpr char kToolLockFile[] = "skrib.ilk";
inline constexpr size_t kSeenMax = 512;
inline constexpr int kToolLockSeconds = 10;

struct IbbsState {
  uint32_t serial = 0;       // the last MSGID serial export gave
  std::string import;        // the Import= value the mark belongs to
  uint32_t mark = 0;         // the highest message number import has read there
  std::vector<std::string> seen;  // oldest first
};

int ReadIbbsState(const std::string& dir, IbbsState& state);
int WriteIbbsState(const std::string& dir, const IbbsState& state);

int IbbsExport(const std::string& dir, std::vector<std::string>& out, std::vector<std::string>& err);
int IbbsImport(const std::string& dir, std::vector<std::string>& out, std::vector<std::string>& err);
int IbbsCheck(const std::string& dir, std::vector<std::string>& out, std::vector<std::string>& err);

}  // namespace ibbs
