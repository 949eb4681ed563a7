/*
 * Reads the new messages of an echo area and hands them on in one form, whichever of the two
 * formats held them. Both readers take the mark of the last run, walk upwards from the number
 * after it and move lastRead as they go, so that it can serve as the next run's mark. File does
 * the bounded reading, and the small helpers pick numbers and names out of the bytes. A message
 * that cannot be used is skipped without ending the run, while error is kept for trouble in
 * opening the area itself.
 */
#include "app/ibbs/message_base.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ibbs {
namespace {

constexpr size_t kMsgHeaderSize = 190;
constexpr size_t kJamBaseHeaderSize = 1024;
constexpr size_t kJamMessageHeaderSize = 76;
constexpr size_t kJamSubfieldsMax = 64 * 1024;
constexpr uint32_t kJamDeleted = 0x80000000u;

// An open regular file, never through a symbolic link; closed with the object.
class File {
 public:
  explicit File(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a named pipe, and
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal. Only the fstat
    // below can tell that such a thing was opened.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      error_ = EINVAL;
      ::close(fd_);
      fd_ = -1;
      return;
    }
    size_ = static_cast<uint64_t>(st.st_size);
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }
  uint64_t size() const { return size_; }
  // Exactly `n` bytes at `offset`, or false.
  bool ReadAt(uint64_t offset, size_t n, std::string& out) const {
    out.assign(n, '\0');
    size_t done = 0;
    // pread may give fewer bytes than asked, so the loop goes on from where it stopped. The end of
    // the file before n bytes gives false, which also covers a file that shrank after its size was
    // taken. With n of 0 the result is true and an empty string, as for a message that is all
    // header.
    while (done < n) {
      const ssize_t r = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  uint64_t size_ = 0;
};

uint32_t Le16(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
// The bytes are indexed unchecked, so the caller makes sure that four of them follow. 39h 30h 00h
// 00h gives 3039h, or 12345.
uint32_t Le32(const std::string& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// A fixed field: up to its first NUL, never past its end.
std::string Fixed(const std::string& b, size_t at, size_t len) {
  const std::string field = b.substr(at, len);
  return field.substr(0, field.find('\0'));
}

// "N.msg" (any case) with N of 1 to 9 digits; 0 for any other name.
uint32_t MsgNumber(const char* name) {
  const size_t len = std::strlen(name);
  // One digit and the extension make 5 characters, nine digits make 13. Nine digits reach
  // 999999999 at most, so the sum below cannot overflow 32 bits.
  if (len < 5 || len > 13) return 0;
  const char* ext = name + len - 4;
  if (ext[0] != '.' || (ext[1] | 0x20) != 'm' || (ext[2] | 0x20) != 's' || (ext[3] | 0x20) != 'g') return 0;
  uint32_t n = 0;
  for (const char* p = name; p < ext; ++p) {
    if (*p < '0' || *p > '9') return 0;
    n = n * 10 + static_cast<uint32_t>(*p - '0');
  }
  return n;
}

std::string Errno(int err) { return std::strerror(err); }

}  // namespace

// The directory lists names in no set order, so the numbers are gathered and sorted before a file
// is opened. When the directory cannot be opened lastRead is still 0, so look at error before
// using the mark.
AreaRead ReadMsgDir(const std::string& dir, uint32_t after) {
  AreaRead area;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    area.error = "cannot read the directory " + dir + ": " + Errno(errno);
    return area;
  }
  std::vector<std::pair<uint32_t, std::string>> numbers;  // the number and the name as spelt
  while (dirent* e = ::readdir(d)) {
    const uint32_t n = MsgNumber(e->d_name);
    if (n == 0) continue;
    // Taken before the test against the mark, so that messages read in earlier runs count too.
    area.highest = std::max(area.highest, n);
    if (n > after) numbers.emplace_back(n, e->d_name);
  }
  ::closedir(d);
  std::sort(numbers.begin(), numbers.end());
  // 1.msg and 01.msg are both number 1. The sort has put them side by side with 01.msg first, so
  // that one is kept.
  numbers.erase(std::unique(numbers.begin(), numbers.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                numbers.end());
  // Cut only after the sort: the lowest numbers are taken, and the rest stays above the mark for a
  // later run.
  if (numbers.size() > kMessagesPerRun) numbers.resize(kMessagesPerRun);
  area.lastRead = after;
  for (const auto& [n, name] : numbers) {
    // The mark moves before the file is opened, so a message that is too long or unreadable is
    // passed over for good and not tried again in each run.
    area.lastRead = n;
    File f(dir + "/" + name);
    if (!f.ok() || f.size() < kMsgHeaderSize || f.size() > kMsgHeaderSize + kMessageTextMax) continue;
    std::string header, text;
    if (!f.ReadAt(0, kMsgHeaderSize, header) || !f.ReadAt(kMsgHeaderSize, f.size() - kMsgHeaderSize, text)) continue;
    StoredMessage m;
    m.number = n;
    m.fromName = Fixed(header, 0, 36);
    m.toName = Fixed(header, 36, 36);
    m.subject = Fixed(header, 72, 72);
    m.text = text.substr(0, text.find('\0'));
    area.messages.push_back(std::move(m));
  }
  return area;
}

AreaRead ReadJamBase(const std::string& base, uint32_t after) {
  AreaRead area;
  area.lastRead = after;
  File jhr(base + ".jhr");
  if (!jhr.ok()) {
    if (jhr.error() != ENOENT) area.error = "cannot read " + base + ".jhr: " + Errno(jhr.error());
    return area;
  }
  File jdx(base + ".jdx");
  File jdt(base + ".jdt");
  if (!jdx.ok() || !jdt.ok()) {
    area.error = "the JAM base " + base + " lacks its .jdx or .jdt file";
    return area;
  }
  std::string head;
  // The length 4 is given because the signature ends in a NUL, where a string made from the bare
  // literal would stop.
  if (!jhr.ReadAt(0, kJamBaseHeaderSize, head) || head.compare(0, 4, std::string("JAM\0", 4)) != 0) {
    area.error = base + ".jhr is not a JAM header file";
    return area;
  }
  const uint32_t baseNumber = Le32(head, 20);  // after the signature, date, mod counter, active count, password CRC
  const uint64_t count = jdx.size() / 8;
  // Has to come before the next line: with no entries and a base number of 0, the subtraction
  // there would wrap and make FFFFFFFFh the highest number.
  if (count == 0) return area;
  area.highest = static_cast<uint32_t>(std::min<uint64_t>(0xFFFFFFFFu, baseNumber + count - 1));
  // Index entry i belongs to number baseNumber + i. With a base number of 1 and a mark of 10,
  // first is 10, the entry of number 11. A mark below the base number starts at entry 0.
  uint64_t first = after >= baseNumber ? static_cast<uint64_t>(after) - baseNumber + 1 : 0;
  // Numbers end at FFFFFFFFh: index entries past it have no number, and reading them
  // would wrap the mark back to the base's start.
  const uint64_t numbered = std::min<uint64_t>(count, 0x100000000ull - baseNumber);
  // The cap counts index entries, deleted ones too, so it bounds the work of a run and not just
  // the messages it gives.
  for (uint64_t i = first, read = 0; i < numbered && read < kMessagesPerRun; ++i, ++read) {
    const uint32_t number = static_cast<uint32_t>(baseNumber + i);
    area.lastRead = number;
    std::string idx;
    if (!jdx.ReadAt(i * 8, 8, idx)) break;
    const uint32_t offset = Le32(idx, 4);
    if (offset == 0xFFFFFFFFu || offset < kJamBaseHeaderSize) continue;
    std::string h;
    if (!jhr.ReadAt(offset, kJamMessageHeaderSize, h) || h.compare(0, 4, std::string("JAM\0", 4)) != 0) continue;
    const uint32_t subfieldLen = Le32(h, 8);
    const uint32_t attribute = Le32(h, 52);
    const uint32_t textOffset = Le32(h, 60);
    const uint32_t textLen = Le32(h, 64);
    if ((attribute & kJamDeleted) || subfieldLen > kJamSubfieldsMax || textLen > kMessageTextMax) continue;
    std::string sub, text;
    if (!jhr.ReadAt(offset + kJamMessageHeaderSize, subfieldLen, sub)) continue;
    // The sum is made in 64 bits, since two 32-bit values could wrap and slip under the size
    // check.
    if (static_cast<uint64_t>(textOffset) + textLen > jdt.size() || !jdt.ReadAt(textOffset, textLen, text)) continue;
    StoredMessage m;
    m.number = number;
    std::string kludges;
    // A subfield is a 16-bit id at 0, a 32-bit length at 4 and the data from 8. The loop condition
    // makes sure of those 8 bytes, so the subtraction in the length check cannot wrap. A length
    // that runs past the block ends the walk, but the fields found before it are kept.
    for (size_t at = 0; at + 8 <= sub.size();) {
      const uint32_t id = Le16(sub, at);
      const uint32_t len = Le32(sub, at + 4);
      if (len > sub.size() - at - 8) break;
      std::string data = sub.substr(at + 8, len);
      data = data.substr(0, data.find('\0'));
      for (char& c : data)
        if (static_cast<unsigned char>(c) < 32) c = ' ';  // a subfield is one line
      at += 8 + len;
      switch (id) {
        case 2: m.fromName = data.substr(0, 100); break;
        case 3: m.toName = data.substr(0, 100); break;
        case 4: kludges += "\x01MSGID: " + data.substr(0, 128) + "\r"; break;
        case 6: m.subject = data.substr(0, 100); break;
        case 2000: kludges += "\x01" + data.substr(0, 256) + "\r"; break;  // FTSKLUDGE: a kludge line without ^A
        default: break;
      }
    }
    // The kludges go in front as ^A lines ended by CR, the form in which ParseOneliner looks for
    // them.
    m.text = kludges + text.substr(0, text.find('\0'));
    area.messages.push_back(std::move(m));
  }
  return area;
}

}  // namespace ibbs
