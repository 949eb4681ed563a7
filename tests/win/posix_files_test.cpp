// The shared code's own descriptors (the event log, InterBBS packets and state, message
// bases) keep every byte as on POSIX: no CR added before LF, none taken away, and Ctrl-Z
// is a byte like any other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <string>

#include "sim_machine.h"

namespace {

TEST(PosixFiles, DescriptorsAreBinary) {
  skribtest::ScratchDir dir;
  const std::string bytes("line\nCR LF\r\nCtrl-Z \x1A after\r\x0A\xFF", 29);
  const int out = ::open("bytes.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  ASSERT_EQ(::write(out, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  ::close(out);
  EXPECT_EQ(dir.Read("bytes.bin"), bytes);
  const int in = ::open("bytes.bin", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  char back[64];
  const int n = ::read(in, back, sizeof back);
  ::close(in);
  EXPECT_EQ(std::string(back, n > 0 ? static_cast<size_t>(n) : 0), bytes);
}

}  // namespace
