/*
 * Carries oneliners between the board and an FTN message area. Export turns the outbox into one
 * packet for the uplink and then empties the outbox; import reads new messages from the area,
 * filters them and appends the rest to the board. Both share the state file, so each holds the
 * tool lock from before reading it until after writing it. The order of the writes decides what a
 * run that stops halfway leaves behind: export saves its serials before the packet appears, and
 * import changes the board before it moves its mark.
 */
#include "app/ibbs/ibbs_commands.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "app/board_files.h"
#include "app/board_lock.h"
#include "app/ibbs/ftn_packet.h"
#include "app/ibbs/ibbs_config.h"
#include "app/ibbs/message_base.h"
#include "app/ibbs/oneliner.h"
#include "app/ibbs/outbox.h"
#include "pc/dos_files.h"

namespace ibbs {
namespace {

// Room for kSeenMax lines with keys of 200 bytes: "seen=", the key and CR LF make 207 bytes, and
// 512 * 207 is 105,984, below the 131,072 allowed here.
constexpr size_t kStateBytesMax = 128 * 1024;

std::string DosError(int err) {
  switch (err) {
    case pc::dos::kFileNotFound: return "file not found";
    case pc::dos::kPathNotFound: return "no such directory";
    case pc::dos::kTooManyOpenFiles: return "too many open files";
    case pc::dos::kAccessDenied: return "access denied";
    case pc::dos::kDiskReadError: return "read error";
    case pc::dos::kDiskWriteError: return "write error (disk full?)";
    default: return "DOS error " + std::to_string(err);
  }
}

std::string Where(const std::string& dir) { return dir.empty() ? std::string("the current directory") : dir; }

// Ten digits always fit in 64 bits, so the range is checked once at the end: 4294967295 passes,
// 4294967296 fails. On failure v is unchanged, and a caller keeps its default.
bool ParseU32(std::string_view s, uint32_t& v) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > 0xFFFFFFFFu) return false;
  v = static_cast<uint32_t>(n);
  return true;
}

// skrib.ilk, held for a whole run: a second run waits up to kToolLockSeconds, then gives up.
class ToolLock {
 public:
  // Closing the descriptor releases the flock. The file itself stays, so that later runs lock the
  // same inode.
  ~ToolLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Tries without blocking every 50 ms, because a blocking flock has no time limit. The steady
  // clock keeps the wait right when the system time is changed. On failure the descriptor is left
  // to the destructor.
  bool Acquire(const std::string& dir, std::string& error) {
    std::string path;
    if (int err = pc::dos::MapPath(BoardFilePath(dir, kToolLockFile), true, path)) {
      error = "cannot lock " + std::string(kToolLockFile) + " in " + Where(dir) + ": " + DosError(err);
      return false;
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd_ < 0) {
      error = "cannot open " + path + ": " + std::strerror(errno);
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kToolLockSeconds);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      // EWOULDBLOCK means another run has the lock and EINTR that a signal came in between; both
      // are worth another try until the deadline.
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error = "cannot lock " + path + ": " + std::strerror(errno);
        return false;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        error = "another export or import holds " + path + " (waited " + std::to_string(kToolLockSeconds) + " s)";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

 private:
  int fd_ = -1;
};

// Adds every problem found to err, not just the first, so that the sysop can mend the file in one
// go. Only the settings that `what` needs are checked.
bool LoadConfig(const std::string& dir, CheckFor what, IbbsConfig& config, std::vector<std::string>& err) {
  if (int e = ReadIbbsConfig(dir, config)) {
    err.push_back("cannot read " + std::string(kConfigFile) + " in " + Where(dir) + ": " + DosError(e));
    return false;
  }
  const std::vector<std::string> problems = CheckIbbsConfig(config, what);
  for (const std::string& p : problems) err.push_back(std::string(kConfigFile) + ": " + p);
  return problems.empty();
}

// Written as a temporary name the tosser does not take, flushed, then linked to the
// first free NNNNNNNN.pkt (a rename that never overwrites): the tosser never sees half a
// packet, and no packet waiting there is lost.
bool WritePacket(const std::string& packetDir, const std::string& bytes, uint32_t serial, std::string& finalPath,
                 std::string& error) {
  char name[32];
  // The temporary file stands in the packet directory itself, since neither link nor rename can
  // cross file systems.
  std::snprintf(name, sizeof name, "/skrib%08x.tmp", serial);
  const std::string tmp = packetDir + name;
  ::unlink(tmp.c_str());  // left by a run that died; never a name a tosser takes
  // 0640: the packet carries the packet password, as the format has it; the tosser runs
  // as the BBS's user or in its group.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0640);
  if (fd < 0) {
    error = "cannot create " + tmp + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  // write may take only part of the bytes, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data must be on disk before the packet gets its final name; otherwise a crash could leave
  // a .pkt with missing contents.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    error = "cannot write " + tmp + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  // Starts at the serial and counts up past names already taken: with 6a000001.pkt still waiting,
  // the packet becomes 6a000002.pkt. An error other than an existing name ends the search.
  for (uint32_t k = 0; k < 4096; ++k) {
    std::snprintf(name, sizeof name, "/%08x.pkt", serial + k);
    finalPath = packetDir + name;
    // link fails with EEXIST when the name is taken, so the check and the naming are one step.
    bool named = ::link(tmp.c_str(), finalPath.c_str()) == 0;
    if (!named && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)) {
      // A file system without hard links (FAT, some network mounts): rename, after a look.
      struct stat st;
      if (::lstat(finalPath.c_str(), &st) == 0) continue;
      named = ::rename(tmp.c_str(), finalPath.c_str()) == 0;
    }
    if (named) {
      ::unlink(tmp.c_str());
      // Flushes the directory, so that the new name survives a crash too. The packet is already
      // out by now, so a failure here is not reported.
      const int d = ::open(packetDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (d >= 0) {
        ::fsync(d);
        ::close(d);
      }
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = "cannot name the packet " + finalPath + ": " + std::strerror(errno);
  ::unlink(tmp.c_str());
  return false;
}

std::string Plural(size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

}  // namespace

// A missing file is no error: it answers 0 with the defaults, as on a first run. Lines without '='
// and unknown keys are skipped, and a number that does not parse leaves its field at 0.
int ReadIbbsState(const std::string& dir, IbbsState& state) {
  state = IbbsState{};
  std::string bytes;
  if (int err = ReadWholeFile(BoardFilePath(dir, kStateFile), kStateBytesMax, bytes))
    return err == pc::dos::kFileNotFound ? 0 : err;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "serial") ParseU32(value, state.serial);
    else if (key == "import") state.import = std::string(value.substr(0, 300));
    else if (key == "mark") ParseU32(value, state.mark);
    else if (key == "seen" && !value.empty()) state.seen.emplace_back(value.substr(0, 200));
  }
  // The keys stand oldest first, so the surplus goes from the front.
  if (state.seen.size() > kSeenMax) state.seen.erase(state.seen.begin(), state.seen.end() - kSeenMax);
  return 0;
}

// Writes the lines that ReadIbbsState understands, with at most the newest kSeenMax keys. The
// whole file is written anew each time, so `state` must come from a read under the same tool lock,
// or the other command's fields are lost.
int WriteIbbsState(const std::string& dir, const IbbsState& state) {
  std::string bytes = "serial=" + std::to_string(state.serial) + "\r\nimport=" + state.import +
                      "\r\nmark=" + std::to_string(state.mark) + "\r\n";
  const size_t first = state.seen.size() > kSeenMax ? state.seen.size() - kSeenMax : 0;
  for (size_t i = first; i < state.seen.size(); ++i) bytes += "seen=" + state.seen[i] + "\r\n";
  return ReplaceFile(BoardFilePath(dir, kStateFile), BoardFilePath(dir, kStateNewFile), bytes);
}

int IbbsCheck(const std::string& dir, std::vector<std::string>& out, std::vector<std::string>& err) {
  IbbsConfig config;
  if (!LoadConfig(dir, CheckFor::kAll, config, err)) return 1;
  out.push_back(std::string(kConfigFile) + ": the wall is shared as " + FormatFtnAddress(config.address) +
                " (" + config.systemName + ") in " + config.area + ", packets for " +
                FormatFtnAddress(config.uplink) + " into " + config.packetDir + ", import from " + config.importText);
  return 0;
}

int IbbsExport(const std::string& dir, std::vector<std::string>& out, std::vector<std::string>& err) {
  IbbsConfig config;
  if (!LoadConfig(dir, CheckFor::kExport, config, err)) return 1;
  // Taken before the board's lock, so a wait for another run does not keep the doors off the
  // board.
  ToolLock toolLock;
  std::string lockError;
  if (!toolLock.Acquire(dir, lockError)) {
    err.push_back(lockError);
    return 1;
  }
  // The doors append under the board's lock; the outbox is read and emptied under it too.
  BoardLock boardLock;
  if (int e = boardLock.Acquire(dir, true)) {
    err.push_back("cannot lock the board in " + Where(dir) + ": " + DosError(e));
    return 1;
  }
  std::vector<OutboxEntry> entries;
  if (int e = ReadOutbox(dir, entries)) {
    err.push_back("cannot read " + std::string(kOutboxFile) + " in " + Where(dir) + ": " + DosError(e));
    return 1;
  }
  if (entries.empty()) {
    out.push_back("nothing to export");
    return 0;
  }
  IbbsState state;
  if (int e = ReadIbbsState(dir, state)) {
    err.push_back("cannot read " + std::string(kStateFile) + " in " + Where(dir) + ": " + DosError(e));
    return 1;
  }
  // A serial that only grows, even when the state file is lost: never below the clock.
  const std::time_t now = std::time(nullptr);
  // With a saved serial of 1800000000 and a clock at 1790000000, the first message gets
  // 1800000001; with no state file it gets 1790000001.
  uint32_t serial = std::max<uint32_t>(state.serial, static_cast<uint32_t>(now));
  const uint32_t firstSerial = serial + 1;
  std::vector<PackedMessage> messages;
  size_t twits = 0;
  const std::string origin = config.origin.empty() ? config.systemName : config.origin;
  for (const OutboxEntry& e : entries) {
    // A twit's entry uses up no serial and is gone for good when the outbox is emptied below.
    if (IsTwit(config, e.name)) {
      ++twits;
      continue;
    }
    PackedMessage m;
    m.from = config.address;
    m.to = config.uplink;
    m.written = static_cast<std::time_t>(e.time);
    m.fromName = e.name.empty() ? std::string("Skrib") : e.name;
    m.toName = kOnelinerTo;
    m.subject = kOnelinerSubject;
    m.text = OnelinerMessageText(config.area, config.address, ++serial, e.name, config.systemName, e.text, origin);
    messages.push_back(std::move(m));
  }
  std::string packetPath;
  if (!messages.empty()) {
    state.serial = serial;  // kept before the packet is out, so no serial is ever given twice
    if (int e = WriteIbbsState(dir, state)) {
      err.push_back("cannot write " + std::string(kStateFile) + " in " + Where(dir) + ": " + DosError(e));
      return 1;
    }
    PacketHeader header;
    header.from = config.address;
    header.to = config.uplink;
    header.password = config.packetPassword;
    header.created = now;
    std::string error;
    // When this fails the outbox is still full, so the next run exports the same entries under new
    // serials; the ones saved above are skipped.
    if (!WritePacket(config.packetDir, BuildPacket(header, messages), firstSerial, packetPath, error)) {
      err.push_back(error);
      return 1;
    }
  }
  // Emptied only once the packet has its final name. This also runs when there were only twits,
  // which is how their entries get dropped. The board's lock is still held, so no entry a door
  // appends under it can fall between the read and this write.
  if (int e = WriteOutbox(dir, {})) {
    err.push_back("the packet " + packetPath + " is out, but " + kOutboxFile + " in " + Where(dir) +
                  " could not be emptied (" + DosError(e) + "): its entries would go out again");
    return 1;
  }
  std::string line = messages.empty() ? std::string("nothing to export")
                                      : "exported " + Plural(messages.size(), "entry", "entries") + " to " + packetPath;
  if (twits) line += " (" + Plural(twits, "entry", "entries") + " by twits dropped)";
  out.push_back(line);
  return 0;
}

// Each message passes the filters in a fixed order: not a oneliner, our own, nothing to show,
// twit, dupe. Only one that passes them all is added to the seen keys and to `fresh`, and the
// board is changed once, at the end.
int IbbsImport(const std::string& dir, std::vector<std::string>& out, std::vector<std::string>& err) {
  IbbsConfig config;
  if (!LoadConfig(dir, CheckFor::kImport, config, err)) return 1;
  ToolLock toolLock;
  std::string lockError;
  if (!toolLock.Acquire(dir, lockError)) {
    err.push_back(lockError);
    return 1;
  }
  IbbsState state;
  if (int e = ReadIbbsState(dir, state)) {
    err.push_back("cannot read " + std::string(kStateFile) + " in " + Where(dir) + ": " + DosError(e));
    return 1;
  }
  // Message numbers mean something only within one area. When Import= has changed, reading starts
  // from 0.
  uint32_t mark = state.import == config.importText ? state.mark : 0;
  const auto read = [&](uint32_t after) {
    return config.importKind == ImportKind::kJam ? ReadJamBase(config.importPath, after)
                                                 : ReadMsgDir(config.importPath, after);
  };
  AreaRead area = read(mark);
  // With a mark of 900 and a highest number of 120, nothing would ever count as new until the area
  // had grown past 900.
  if (area.error.empty() && mark > area.highest) {
    mark = 0;  // the area was packed or renumbered: read it afresh, the dupe list keeps what was seen
    area = read(mark);
  }
  if (!area.error.empty()) {
    err.push_back(area.error);
    return 1;
  }
  const bool colourCodes = BoardColourCodes(dir);
  std::vector<SkribEntry> fresh;
  size_t own = 0, dupes = 0, twits = 0, others = 0;
  for (const StoredMessage& m : area.messages) {
    Oneliner post;
    if (!ParseOneliner(m, post)) {
      ++others;
      continue;
    }
    // Our exported posts stand in the shared area as well, and the board already has them; the
    // address in the MSGID tells them apart.
    if (MsgIdFrom(post.msgid, config.address)) {
      ++own;
      continue;
    }
    const std::string text = BoardLine(post.text, colourCodes, kEntryLineWrite);
    const std::string author = BoardLine(post.author, colourCodes, kEntryLineWrite);
    const std::string source = BoardLine(post.source, colourCodes, kEntryLineWrite);
    if (text.empty() || author.empty() || source.empty()) {  // nothing left to show is no post
      ++others;
      continue;
    }
    const std::string name = (author + " @ " + source).substr(0, kEntryLineWrite);
    // A twit can be listed by author alone, on whatever system, or as "author @ source" for a
    // single one.
    if (IsTwit(config, author) || IsTwit(config, name)) {
      ++twits;
      continue;
    }
    // The key goes into the list right here, so a second copy within the same run is caught too.
    const std::string key = SeenKey(post);
    if (std::find(state.seen.begin(), state.seen.end(), key) != state.seen.end()) {
      ++dupes;
      continue;
    }
    state.seen.push_back(key);
    if (state.seen.size() > kSeenMax) state.seen.erase(state.seen.begin());
    SkribEntry entry;
    entry.Text = text;
    entry.Name = name;
    fresh.push_back(entry);
  }
  // With nothing new the board is left alone, but the mark below still moves on past the skipped
  // messages.
  if (!fresh.empty()) {
    const int e = EditBoard(
        [&](std::vector<SkribEntry>& entries) {
          // New entries go at the end and the surplus leaves from the front, so the oldest make
          // room. When more than kKeptEntries are fresh, the first of those go as well.
          entries.insert(entries.end(), fresh.begin(), fresh.end());
          if (entries.size() > static_cast<size_t>(kKeptEntries))
            entries.erase(entries.begin(), entries.end() - kKeptEntries);
          return true;
        },
        dir);
    // Returns before the state is written, so mark and seen keys stay as they were and the next
    // run reads the same messages again.
    if (e) {
      err.push_back("cannot change the board in " + Where(dir) + ": " + DosError(e));
      return 1;
    }
  }
  // Saved after the board: a run that stops between the two brings posts in twice, where the other
  // order would lose them.
  state.import = config.importText;
  state.mark = area.lastRead;
  if (int e = WriteIbbsState(dir, state)) {
    err.push_back("the board has the new entries, but " + std::string(kStateFile) + " in " + Where(dir) +
                  " could not be written (" + DosError(e) + "): they may come in again");
    return 1;
  }
  std::string line = "imported " + Plural(fresh.size(), "entry", "entries");
  std::vector<std::string> skipped;
  if (own) skipped.push_back(Plural(own, "of ours", "of ours"));
  if (dupes) skipped.push_back(Plural(dupes, "dupe", "dupes"));
  if (twits) skipped.push_back(Plural(twits, "by a twit", "by twits"));
  if (others) skipped.push_back(Plural(others, "other message", "other messages"));
  // Gives, for instance, "imported 3 entries (skipped: 2 of ours, 1 dupe)"; counts of zero are
  // left out.
  for (size_t i = 0; i < skipped.size(); ++i) line += (i == 0 ? " (skipped: " : ", ") + skipped[i];
  if (!skipped.empty()) line += ")";
  out.push_back(line);
  return 0;
}

}  // namespace ibbs
