// The line options: each kind with its target, each flag where it applies, the ranges.
#include <gtest/gtest.h>

#include <string>

#include "host/lines/line_config.h"

namespace {

using host::LineCharset;
using host::LineConfig;
using Kind = host::LineConfig::Kind;

// Each row lists every target field, so a parser that fills a field its kind doesn't use fails
// too: a tty row must leave address and port empty and fd at -1.
TEST(LineConfig, KindsAndTargets) {
  const struct {
    const char* text;
    Kind kind;
    // Holds the path for tty rows and the socket's path for unix rows.
    const char* device;
    const char* address;
    const char* port;
    // -1 means no descriptor, since 0 is a valid one, as the "fd:0" row shows.
    int fd;
  } rows[] = {
      {"tty:/dev/ttyS0", Kind::kTty, "/dev/ttyS0", "", "", -1},
      {"tcp:127.0.0.1:2323", Kind::kTcp, "", "127.0.0.1", "2323", -1},
      {"tcp:[::1]:23", Kind::kTcp, "", "::1", "23", -1},
      {"listen:2323", Kind::kListen, "", "127.0.0.1", "2323", -1},  // loopback unless asked
      {"listen:0.0.0.0:23", Kind::kListen, "", "0.0.0.0", "23", -1},
      {"fd:3", Kind::kFd, "", "", "", 3},
      {"fd:0", Kind::kFd, "", "", "", 0},
      {"stdio", Kind::kStdio, "", "", "", -1},
      {"unix:/run/bbs/node1.sock", Kind::kUnix, "/run/bbs/node1.sock", "", "", -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    LineConfig c;
    std::string error;
    // A refusal ends the whole test here, because the fields below would mean nothing; the
    // parser's reason is printed with it.
    ASSERT_TRUE(host::ParseLineConfig(r.text, c, error)) << error;
    EXPECT_EQ(c.kind, r.kind);
    // The option is kept word for word, even where the address is normalised: "tcp:[::1]:23" keeps
    // its brackets here but not in the address.
    EXPECT_EQ(c.text, r.text);
    EXPECT_EQ(c.device, r.device);
    EXPECT_EQ(c.address, r.address);
    EXPECT_EQ(c.port, r.port);
    EXPECT_EQ(c.fd, r.fd);
    // No row carries a flag, so the stall period and the charset must be the defaults.
    EXPECT_EQ(c.stallSeconds, host::kDefaultStallSeconds);
    EXPECT_EQ(c.charset, LineCharset::kCp437);
  }
}

// The same config is parsed into three times, so each step checks only what its own line sets.
TEST(LineConfig, FlagsWhereTheyApply) {
  LineConfig c;
  std::string error;
  ASSERT_TRUE(host::ParseLineConfig("listen:2323,telnet,charset=auto,stall=30,irq=5", c, error)) << error;
  EXPECT_TRUE(c.telnet);
  EXPECT_EQ(c.charset, LineCharset::kAuto);
  EXPECT_EQ(c.stallSeconds, 30);
  EXPECT_EQ(c.irq, 5);
  // The charset goes from auto to utf8 here, so the check below can't pass on what the first parse
  // left behind.
  ASSERT_TRUE(host::ParseLineConfig("tty:/dev/ttyUSB0,nocts,utf8", c, error)) << error;
  EXPECT_TRUE(c.noCts);
  EXPECT_EQ(c.charset, LineCharset::kUtf8);
  ASSERT_TRUE(host::ParseLineConfig("stdio,charset=utf8,charset=cp437", c, error)) << error;
  EXPECT_EQ(c.charset, LineCharset::kCp437);  // the last word holds
}

// The rows run from unknown kinds through bad targets and flags that don't fit the kind to values
// out of range. An empty flag between two commas is refused like an unknown one.
TEST(LineConfig, RefusedWithAReason) {
  const struct {
    const char* text;
    const char* error;  // the start of the reason
  } rows[] = {
      {"", "unknown line"},
      {"serial:/dev/ttyS0", "unknown line"},
      {"stdio:x", "unknown line"},
      {"tty:", "tty: needs a device"},
      {"tcp:2323", "tcp: needs HOST:PORT"},
      {"tcp:host:0", "tcp: needs HOST:PORT"},
      {"tcp:host:65536", "tcp: needs HOST:PORT"},
      {"tcp:host:23x", "tcp: needs HOST:PORT"},
      {"listen:", "listen: needs [HOST:]PORT"},
      {"fd:", "fd: needs a descriptor number"},
      {"fd:-1", "fd: needs a descriptor number"},
      {"fd:65536", "fd: needs a descriptor number"},
      {"fd:3x", "fd: needs a descriptor number"},
      {"unix:", "unix: needs a socket path"},
      {"tty:/dev/ttyS0,telnet", "'telnet' does not apply to tty"},
      {"tty:/dev/ttyS0,stall=10", "'stall=10' does not apply to tty"},
      {"fd:3,nocts", "'nocts' does not apply to fd"},
      {"fd:3,bogus", "'bogus' does not apply to fd"},
      {"fd:3,,telnet", "'' does not apply to fd"},
      {"fd:3,charset=latin1", "charset= takes auto, cp437 or utf8"},
      {"fd:3,irq=2", "irq= takes an interrupt line from 3 to 15"},
      {"fd:3,irq=16", "irq= takes an interrupt line from 3 to 15"},
      {"fd:3,irq=", "irq= takes an interrupt line from 3 to 15"},
      {"fd:3,stall=0", "stall= takes a number of seconds from 1 to 3600"},
      {"fd:3,stall=3601", "stall= takes a number of seconds from 1 to 3600"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    LineConfig c;
    std::string error;
    EXPECT_FALSE(host::ParseLineConfig(r.text, c, error));
    // rfind with position 0 matches only at the very start, so a message may go on after the
    // expected words but not begin with others.
    EXPECT_EQ(error.rfind(r.error, 0), 0u) << error;
  }
  // The ends of each range are in it.
  for (const char* text : {"fd:3,irq=3", "fd:3,irq=15", "fd:3,stall=1", "fd:3,stall=3600", "fd:65535", "tcp:h:65535"}) {
    // These are the accepted neighbours of refused rows above: irq 3 and 15 against 2 and 16,
    // stall 1 and 3600 against 0 and 3601, descriptor and port 65535 against 65536.
    LineConfig c;
    std::string error;
    EXPECT_TRUE(host::ParseLineConfig(text, c, error)) << text << ": " << error;
  }
}

}  // namespace
