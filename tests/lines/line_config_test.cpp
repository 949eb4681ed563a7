// Line backends as the --com options name them.
#include <gtest/gtest.h>

#include "host/lines/com_lines.h"
#include "host/lines/line_config.h"

namespace {

using Kind = host::LineConfig::Kind;

TEST(LineConfig, Accepted) {
  const struct {
    const char* text;
    Kind kind;
    const char* device;
    const char* address;
    const char* port;
    int fd;
    bool telnet, noCts;
  } rows[] = {
      {"tty:/dev/ttyS0", Kind::kTty, "/dev/ttyS0", "", "", -1, false, false},
      {"tty:/dev/ttyUSB1,nocts", Kind::kTty, "/dev/ttyUSB1", "", "", -1, false, true},
      {"tcp:127.0.0.1:2323", Kind::kTcp, "", "127.0.0.1", "2323", -1, false, false},
      {"tcp:bbs.example:23,telnet", Kind::kTcp, "", "bbs.example", "23", -1, true, false},
      {"tcp:[::1]:2323", Kind::kTcp, "", "::1", "2323", -1, false, false},
      {"listen:2323", Kind::kListen, "", "127.0.0.1", "2323", -1, false, false},
      {"listen:2323,telnet", Kind::kListen, "", "127.0.0.1", "2323", -1, true, false},
      {"listen:0.0.0.0:23,telnet", Kind::kListen, "", "0.0.0.0", "23", -1, true, false},
      {"fd:3", Kind::kFd, "", "", "", 3, false, false},
      {"fd:0,telnet", Kind::kFd, "", "", "", 0, true, false},
      {"stdio", Kind::kStdio, "", "", "", -1, false, false},
      {"stdio,telnet", Kind::kStdio, "", "", "", -1, true, false},
      {"listen:2323,irq=5,telnet", Kind::kListen, "", "127.0.0.1", "2323", -1, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    host::LineConfig config;
    std::string error;
    ASSERT_TRUE(host::ParseLineConfig(row.text, config, error)) << error;
    EXPECT_EQ(config.kind, row.kind);
    EXPECT_EQ(config.device, row.device);
    EXPECT_EQ(config.address, row.address);
    EXPECT_EQ(config.port, row.port);
    EXPECT_EQ(config.fd, row.fd);
    EXPECT_EQ(config.telnet, row.telnet);
    EXPECT_EQ(config.noCts, row.noCts);
  }
}

TEST(LineConfig, Refused) {
  for (const char* text : {"", "tty:", "tty:/dev/ttyS0,telnet", "tcp:2323", "tcp:host:", "tcp:host:port",
                           "tcp:host:70000", "tcp:host:0", "listen:", "listen:abc", "listen:2323,nocts", "fd:",
                           "fd:x", "fd:-1", "stdio:1", "stdio,bogus", "serial:/dev/ttyS0", "listen:2323,telnet,x", "stdio,irq=2", "stdio,irq=16", "stdio,irq=",
                           "stdio,irq=5x"}) {
    SCOPED_TRACE(text);
    host::LineConfig config;
    std::string error;
    EXPECT_FALSE(host::ParseLineConfig(text, config, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(LineConfig, ComOptions) {
  std::string error;
  EXPECT_EQ(host::ComLineConfig(1), "tty:/dev/ttyS0");
  EXPECT_EQ(host::ComLineConfig(4), "tty:/dev/ttyS3");
  EXPECT_TRUE(host::ConfigureComLine(2, "stdio", error));
  EXPECT_TRUE(host::AnyComLineOnStdio());
  EXPECT_EQ(host::ComLineConfig(2), "stdio");
  EXPECT_FALSE(host::ConfigureComLine(3, "bogus", error));
  EXPECT_EQ(host::ComLineConfig(3), "tty:/dev/ttyS2");
  EXPECT_FALSE(host::ConfigureComLine(5, "stdio", error));
  EXPECT_EQ(host::ComLineIrq(2), 0);
  EXPECT_TRUE(host::ConfigureComLine(4, "tcp:127.0.0.1:23,irq=10", error));
  EXPECT_EQ(host::ComLineIrq(4), 10);
  host::ResetComLineConfigs();
  EXPECT_FALSE(host::AnyComLineOnStdio());
  EXPECT_EQ(host::ComLineConfig(2), "tty:/dev/ttyS1");
}

}  // namespace
