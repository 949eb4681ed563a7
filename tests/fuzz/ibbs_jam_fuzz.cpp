// A JAM base read by ReadJamBase, each message then read as an oneliner post. Whatever
// the three files hold, nothing is read past them, deleted and broken messages are
// passed over, and the messages come in number order above the high-water mark.
//
// Input: the .jdx length in 8-byte entries (1 byte), the .jhr length (2 bytes, little
// endian), flags (bit 0: the harness writes the 1024-byte base header, "JAM\0" and the
// base number from the next byte, before the .jhr bytes), the base number, the
// high-water mark, then the .jdx, .jhr and .jdt bytes in turn (the .jdt the rest).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "app/ibbs/message_base.h"
#include "app/ibbs/oneliner.h"
#include "fuzz_support.h"

namespace {

void Put(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  skribfuzz::Check(fd >= 0, "cannot write a JAM file");
  skribfuzz::Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "short write");
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 6;
  if (size < kHead) return 0;
  static const std::string base = skribfuzz::WorkDir() + "/echo";
  std::string_view rest(reinterpret_cast<const char*>(data) + kHead, size - kHead);
  const size_t jdxLen = std::min<size_t>(data[0] * 8u, rest.size());
  const std::string_view jdx = rest.substr(0, jdxLen);
  rest.remove_prefix(jdxLen);
  const size_t jhrLen = std::min<size_t>(data[1] | data[2] << 8, rest.size());
  std::string jhr;
  if (data[3] & 1) {
    jhr.assign(1024, '\0');
    jhr.replace(0, 4, std::string("JAM\0", 4));
    jhr[20] = static_cast<char>(data[4]);
  }
  jhr.append(rest.substr(0, jhrLen));
  rest.remove_prefix(jhrLen);
  Put(base + ".jdx", jdx);
  Put(base + ".jhr", jhr);
  Put(base + ".jdt", rest);

  const uint32_t after = data[5];
  const ibbs::AreaRead area = ibbs::ReadJamBase(base, after);
  skribfuzz::Check(area.lastRead >= after, "the mark went back");
  skribfuzz::Check(area.messages.size() <= ibbs::kMessagesPerRun, "more messages than a run reads");
  skribfuzz::Check(area.messages.size() <= jdx.size() / 8, "more messages than index entries");
  uint32_t previous = after;
  for (const ibbs::StoredMessage& m : area.messages) {
    skribfuzz::Check(m.number > previous, "messages out of order or at the mark");
    skribfuzz::Check(m.number <= area.lastRead && m.number <= area.highest, "a message past the mark");
    previous = m.number;
    skribfuzz::Check(m.fromName.size() <= 100 && m.toName.size() <= 100 && m.subject.size() <= 100,
                     "a subfield past its bound");
    skribfuzz::Check(m.text.find('\0') == std::string::npos, "a NUL in a message text");
    ibbs::Oneliner post;
    (void)ibbs::ParseOneliner(m, post);
  }
  return 0;
}
