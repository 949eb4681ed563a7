// skrib.out: the board's saved entries waiting for `skrib-sysop ibbs export`. The door
// only ever appends to it, after a successful save and under the same exclusive board
// lock; export empties it under that lock once its packet is in place. One entry a line,
// CR LF: the time (seconds since 1970), a unique id, the text and the name, separated by
// tabs (the board's lines hold no control bytes, so no tab either).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ibbs {

inline constexpr char kOutboxFile[] = "skrib.out";
inline constexpr char kOutboxNewFile[] = "skribout.new";
inline constexpr size_t kOutboxMax = 512;  // entries waiting at most; the oldest go first

struct OutboxEntry {
  int64_t time = 0;
  std::string id;
  std::string text;
  std::string name;
};

// The door's one step after a save, under the board's exclusive lock: when skribibs.cfg
// shares the wall, the entry (its lines as stored) goes onto the outbox. Never fails the
// save: a problem is written to the event log, nothing is thrown.
void AppendToOutbox(std::string_view boardDir, std::string_view text, std::string_view name) noexcept;

// The waiting entries, oldest first; a missing outbox is empty. Lines that do not parse
// are left out. 0 or a DOS error.
int ReadOutbox(std::string_view boardDir, std::vector<OutboxEntry>& entries);
// The outbox anew (a new file renamed over the old one). 0 or a DOS error.
int WriteOutbox(std::string_view boardDir, const std::vector<OutboxEntry>& entries);

// The bytes of one file through the DOS layer, at most `limit` of them (more is error
// 100); a missing file is 2. And a file replaced by a new one renamed over it.
int ReadWholeFile(const std::string& dosPath, size_t limit, std::string& bytes);
int ReplaceFile(const std::string& dosPath, const std::string& newDosPath, const std::string& bytes);

}  // namespace ibbs
