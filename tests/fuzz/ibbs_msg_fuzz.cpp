// One FTS-0001 *.msg file read by ReadMsgDir from a directory holding only it, each
// message then read as an oneliner post. The reader bounds every field: at most one
// message, the header's names cut to their fields, the text without its NUL.
//
// Input: a byte for the high-water mark (0 to 3; the file is 2.msg), then the file.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/ibbs/message_base.h"
#include "app/ibbs/oneliner.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The directory is made once; each input only rewrites its one file.
  static const std::string dir = [] {
    const std::string d = skribfuzz::WorkDir() + "/area";
    std::filesystem::create_directory(d);
    return d;
  }();
  static const std::string file = dir + "/2.msg";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  skribfuzz::Check(fd >= 0, "cannot write the message file");
  skribfuzz::Check(::write(fd, data + 1, size - 1) == static_cast<ssize_t>(size - 1), "short write");
  ::close(fd);

  const uint32_t after = data[0] % 4;
  const ibbs::AreaRead area = ibbs::ReadMsgDir(dir, after);
  skribfuzz::Check(area.error.empty(), "the directory could not be read");
  skribfuzz::Check(area.highest == 2, "the highest number is not the file's");
  skribfuzz::Check(area.lastRead == (after < 2 ? 2u : after), "the new mark is not the file's");
  skribfuzz::Check(area.messages.size() <= (after < 2 ? 1u : 0u), "more messages than files");
  for (const ibbs::StoredMessage& m : area.messages) {
    skribfuzz::Check(m.number == 2, "a message numbered other than its file");
    skribfuzz::Check(m.fromName.size() <= 36 && m.toName.size() <= 36 && m.subject.size() <= 72,
                     "a name past its header field");
    skribfuzz::Check(m.text.find('\0') == std::string::npos, "a NUL in a message text");
    skribfuzz::Check(m.text.size() <= ibbs::kMessageTextMax, "a text past its bound");
    ibbs::Oneliner post;
    (void)ibbs::ParseOneliner(m, post);
  }
  return 0;
}
