/*
 * Keeps the queue of saved entries that wait to be sent, in a small text file that is read whole
 * and written anew at each change. AppendToOutbox looks at the configuration, reads the waiting
 * entries, adds one and writes them all back through ReplaceFile. Nothing here takes the board
 * lock: the caller must hold it from the read to the write, or two processes could each write back
 * their own copy and one entry would be lost.
 */
#include "app/ibbs/outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>

#include "app/board_files.h"
#include "app/board_lock.h"
#include "app/event_log.h"
#include "app/ibbs/ibbs_config.h"
#include "pc/dos_files.h"

namespace ibbs {
namespace {

// Ten digits of time, a 16-digit id, two texts of 79, three tabs and CR LF make 189 bytes, so 512
// such lines take 96768 of the 135168 allowed.
constexpr size_t kOutboxBytesMax = kOutboxMax * 256 + 4096;  // each line is under 200 bytes

std::string NewId() {
  // Unique across nodes and runs: 64 random bits, with the time and process as a
  // fallback when the kernel gives none.
  uint64_t r = 0;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  bool got = false;
  if (fd >= 0) {
    got = ::read(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    ::close(fd);
  }
  // The shift leaves the low 24 bits to the process number, so that processes starting in the same
  // second differ.
  if (!got) r = (static_cast<uint64_t>(std::time(nullptr)) << 24) ^ static_cast<uint64_t>(::getpid());
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(r));
  return hex;
}

// Three tabs split off the first three fields and the rest is the name, so a fourth tab ends up
// there and is refused as a control byte. The text and the name may be empty, the time and the id
// may not. The entry is filled in only once the whole line has passed.
bool ParseLine(std::string_view line, OutboxEntry& e) {
  std::string_view fields[4];
  for (int i = 0; i < 3; ++i) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[3] = line;
  if (fields[0].empty() || fields[0].size() > 19 || fields[1].empty() || fields[1].size() > 32) return false;
  int64_t t = 0;
  for (char c : fields[0]) {
    if (c < '0' || c > '9') return false;
    t = t * 10 + (c - '0');
  }
  for (int i = 1; i < 4; ++i)
    for (char c : fields[i])
      if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
  e.time = t;
  e.id = std::string(fields[1]);
  e.text = std::string(fields[2].substr(0, 79));
  e.name = std::string(fields[3].substr(0, 79));
  return true;
}

std::string Serialise(const std::vector<OutboxEntry>& entries) {
  std::string bytes;
  for (const OutboxEntry& e : entries)
    bytes += std::to_string(e.time) + "\t" + e.id + "\t" + e.text + "\t" + e.name + "\r\n";
  return bytes;
}

void Report(const std::string& what) { LogNote("ibbs outbox: " + what); }

}  // namespace

int ReadWholeFile(const std::string& dosPath, size_t limit, std::string& bytes) {
  bytes.clear();
  pc::dos::Handle h;
  if (int err = pc::dos::Open(dosPath, pc::dos::OpenMode::kRead, h)) return err;
  char buffer[4096];
  for (;;) {
    size_t got = 0;
    if (int err = pc::dos::Read(h, buffer, sizeof buffer, got)) {
      pc::dos::Close(h);
      return err;
    }
    if (got == 0) break;
    // Tested before the bytes are added, so the string never grows past the limit; a file of just
    // that size is still read.
    if (bytes.size() + got > limit) {
      pc::dos::Close(h);
      return pc::dos::kDiskReadError;
    }
    bytes.append(buffer, got);
  }
  return pc::dos::Close(h);
}

// The old file stays whole until the rename, which comes only after the new bytes are written,
// flushed and closed without error. The first error is the one returned, and the handle is closed
// even after a failed write. On failure the new file is deleted.
int ReplaceFile(const std::string& dosPath, const std::string& newDosPath, const std::string& bytes) {
  pc::dos::Handle h;
  if (int err = pc::dos::Create(newDosPath, h)) return err;
  int err = pc::dos::Write(h, bytes.data(), bytes.size());
  if (!err) err = pc::dos::Flush(h);
  const int closeErr = pc::dos::Close(h);
  if (!err) err = closeErr;
  if (!err) err = pc::dos::Rename(newDosPath, dosPath);
  if (err) pc::dos::Delete(newDosPath);
  return err;
}

int ReadOutbox(std::string_view boardDir, std::vector<OutboxEntry>& entries) {
  entries.clear();
  std::string bytes;
  if (int err = ReadWholeFile(BoardFilePath(boardDir, kOutboxFile), kOutboxBytesMax, bytes))
    return err == pc::dos::kFileNotFound ? 0 : err;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    OutboxEntry e;
    // A line that does not parse is passed over, and as AppendToOutbox writes back only what was
    // read, it is gone from the file after the next append.
    if (ParseLine(line, e)) entries.push_back(std::move(e));
    start = end + 1;
  }
  return 0;
}

int WriteOutbox(std::string_view boardDir, const std::vector<OutboxEntry>& entries) {
  return ReplaceFile(BoardFilePath(boardDir, kOutboxFile), BoardFilePath(boardDir, kOutboxNewFile),
                     Serialise(entries));
}

void AppendToOutbox(std::string_view boardDir, std::string_view text, std::string_view name) noexcept {
  try {
    IbbsConfig config;
    if (int err = ReadIbbsConfig(boardDir, config)) {
      Report(std::string("cannot read ") + kConfigFile + ": DOS error " + std::to_string(err) + "; entry not queued");
      return;
    }
    if (!config.Shared()) return;
    std::vector<OutboxEntry> entries;
    // Going on after a failed read would replace the waiting entries with the new one alone, so
    // the function stops here.
    if (int err = ReadOutbox(boardDir, entries)) {
      Report(std::string("cannot read ") + kOutboxFile + ": DOS error " + std::to_string(err) + "; entry not queued");
      return;
    }
    if (entries.size() >= kOutboxMax) {
      // One more than the excess goes, to make room for the new entry: 512 waiting drop 1, 600
      // would drop 89, and either way 511 are left. The file is in order of arrival, so the front
      // holds the oldest.
      const size_t drop = entries.size() - kOutboxMax + 1;
      entries.erase(entries.begin(), entries.begin() + static_cast<long>(drop));
      Report(std::to_string(drop) + " oldest waiting entries dropped: the outbox holds " +
             std::to_string(kOutboxMax) + " at most (is export run?)");
    }
    OutboxEntry e;
    e.time = static_cast<int64_t>(std::time(nullptr));
    e.id = NewId();
    e.text = CleanEntryLine(text).substr(0, 79);  // as the board stores it; no tab can split a line
    e.name = CleanEntryLine(name).substr(0, 79);
    entries.push_back(std::move(e));
    if (int err = WriteOutbox(boardDir, entries))
      Report(std::string("cannot write ") + kOutboxFile + ": DOS error " + std::to_string(err) + "; entry not queued");
  } catch (const std::exception& ex) {
    // Building the message can itself throw, for one when memory is short, and an exception that
    // left this noexcept function would end the program.
    try {
      Report(std::string("entry not queued: ") + ex.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

}  // namespace ibbs
