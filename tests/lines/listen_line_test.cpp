// The listener's wait for a caller, and its errors.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "far_end.h"
#include "host/lines/line_config.h"
#include "host/sim/sim_host.h"

namespace {

// EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value; a bad
// line fails the test but still returns a config.
host::LineConfig Config(const std::string& text) {
  host::LineConfig config;
  std::string error;
  EXPECT_TRUE(host::ParseLineConfig(text, config, error)) << error;
  return config;
}

TEST(ListenLine, EscAtTheKeyboardGivesUpTheWait) {
  host::SimHost sim;
  // The keys are queued before Open, which does the waiting. The a and b come first to show that
  // the wait goes on past other keys until ESC.
  sim.TypeKeys("ab\x1B");
  auto line = host::CreateListenLine(Config("listen:" + std::to_string(linetest::FreeLoopbackPort())));
  std::string error;
  EXPECT_FALSE(line->Open(sim, error));
  EXPECT_EQ(error, "no caller: the sysop gave up waiting");
  ASSERT_EQ(sim.diagnostics.size(), 1u);
  EXPECT_NE(sim.diagnostics[0].find("waiting for a caller on 127.0.0.1:"), std::string::npos);
}

TEST(ListenLine, APortInUseIsReported) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays 0, so the system picks a free one; getsockname then tells which, and the open
  // listener keeps it taken while the line tries.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &len);
  host::SimHost sim;
  auto line = host::CreateListenLine(Config("listen:127.0.0.1:" + std::to_string(ntohs(a.sin_port))));
  std::string error;
  EXPECT_FALSE(line->Open(sim, error));
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:"), std::string::npos) << error;
  ::close(taken);
}

TEST(TcpLine, NobodyListeningIsReported) {
  host::SimHost sim;
  // The port was free a moment ago, so with no listener on it the connection is refused.
  auto line = host::CreateTcpLine(Config("tcp:127.0.0.1:" + std::to_string(linetest::FreeLoopbackPort())));
  std::string error;
  EXPECT_FALSE(line->Open(sim, error));
  EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

TEST(FdLine, AClosedDescriptorIsReported) {
  host::SimHost sim;
  // Relies on the test process having nothing open at 987.
  auto line = host::CreateFdLine(Config("fd:987"));
  std::string error;
  EXPECT_FALSE(line->Open(sim, error));
  EXPECT_EQ(error, "descriptor 987 is not open");
}

}  // namespace
