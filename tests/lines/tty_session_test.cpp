// A pseudo-terminal pair as a tty: line. The door opens the slave; the test holds the
// master as the caller's end and looks at the slave's settings as the far side would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>

#include "app/options.h"
#include "app/program.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "board_dir.h"
#include "far_end.h"
#include "host/lines/com_lines.h"
#include "host/lines/line.h"
#include "host/real/real_host.h"
#include "pc/dos.h"
#include "pc/io_bus.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "sim_machine.h"
#include "processes.h"

namespace {

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  // The slave's settings, as seen through a second descriptor on it.
  termios Settings() const {
    termios t{};
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      ::tcgetattr(fd, &t);
      ::close(fd);
    }
    return t;
  }
};

std::unique_ptr<host::Host> PowerOnRealHost() {
  host::RealHostOptions o;
  o.headless = true;
  auto h = host::CreateRealHost(o);
  pc::PowerOn(*h);
  ResetDoorLibrary();
  return h;
}

bool Eventually(const std::function<bool()>& test) { return skribtest::Eventually(test, 5); }

TEST(TtyLine, RateFormatAndDtrReachThePseudoTerminal) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  std::string error;
  ASSERT_TRUE(host::ConfigureComLine(1, "tty:" + pty.slave, error)) << error;
  auto realHost = PowerOnRealHost();
  OpenPort(1);
  SetPortParameters(2400, 7, 1, 1);
  termios t = pty.Settings();
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));
  // (The pseudo-terminal driver keeps its own 8 bits without parity: the format is not
  // visible here.)
  EXPECT_FALSE(t.c_cflag & HUPCL);  // the call survives the door's end
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_lflag & ICANON);

  // No modem lines on a pseudo-terminal: DTR down is the B0 rate, up the rate again.
  pc::Out(0x3FC, pc::In(0x3FC) & ~0x01);
  t = pty.Settings();
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B0));
  pc::Out(0x3FC, pc::In(0x3FC) | 0x01);
  t = pty.Settings();
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));

  SetPortParameters(38400, 8, 0, 1);
  EXPECT_TRUE(CarrierPresent());
  for (char c : std::string("out")) PortSendByte(static_cast<uint8_t>(c));
  pc::PrepareToWait();  // the burst goes out before a wait
  linetest::FarEnd far(pty.master, false, false);
  EXPECT_TRUE(far.WaitFor("out", 2000));
  far.Send("in");
  std::string got;
  EXPECT_TRUE(Eventually([&] {
    while (PortByteWaiting()) got.push_back(static_cast<char>(PortReadByte()));
    return got == "in";
  }));
  ClosePort();
  t = pty.Settings();
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B38400));  // DTR stays up

  // The other end goes away: the carrier drops.
  OpenPort(1);
  ::close(pty.master);
  pty.master = -1;
  EXPECT_TRUE(Eventually([] { return !CarrierPresent(); }));
  ClosePort();
  host::ResetLines();
  host::ResetComLineConfigs();
}

TEST(TtyLine, OpenFailureIsReportedAndTheDoorSeesNoCarrier) {
  std::string error;
  ASSERT_TRUE(host::ConfigureComLine(2, "tty:/nonexistent/ttyS9", error));
  skribtest::SimMachine unused;  // a clean machine first, then the real host
  auto realHost = PowerOnRealHost();
  OpenPort(2);
  EXPECT_FALSE(CarrierPresent());
  const auto start = std::chrono::steady_clock::now();
  PortSendByte('x');  // taken and dropped at once, not held for two minutes
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ClosePort();
  host::ResetLines();
  host::ResetComLineConfigs();
}

TEST(TtyLine, AWholeSessionOnThePseudoTerminal) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  linetest::BoardDir board("19200");
  std::string error;
  ASSERT_TRUE(host::ConfigureComLine(1, "tty:" + pty.slave, error));
  pc::dos::SetRootDirectory("/");
  host::RealHostOptions o;
  o.headless = true;
  auto realHost = host::CreateRealHost(o);
  ProgramOptions options;
  options.doorParams = {"door.cfg"};
  speed_t seen = B0;
  bool ok = false;
  std::thread far([&] {
    linetest::FarEnd c(pty.master, false, false);
    ok = c.WaitFor("\x1B[6n");
    termios t = pty.Settings();
    seen = ::cfgetospeed(&t);
    c.Send("\x1B[1;1R");
    ok = ok && c.WaitFor("Care to view The Skrib today? (Y/");
    c.Send("y");
    ok = ok && c.WaitFor("Do you wish to add to the Skrib? ");
    c.Send("n");
    ok = ok && c.WaitFor("The Skrib 5.2");
  });
  const int code = RunProgram(*realHost, options);
  far.join();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen, static_cast<speed_t>(B19200));
  termios t = pty.Settings();
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));  // DTR still up after the end
  host::ResetLines();
  host::ResetComLineConfigs();
}

// A raw line, as a BBS's pty or a modem gives it: the Backspace key's DEL erases.
TEST(TtyLine, DelFromTheBackspaceKeyErases) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  linetest::BoardDir board;
  std::string error;
  ASSERT_TRUE(host::ConfigureComLine(1, "tty:" + pty.slave, error));
  pc::dos::SetRootDirectory("/");
  host::RealHostOptions o;
  o.headless = true;
  auto realHost = host::CreateRealHost(o);
  ProgramOptions options;
  options.doorParams = {"door.cfg"};
  bool ok = false;
  std::thread far([&] {
    linetest::FarEnd c(pty.master, false, false);
    ok = c.WaitFor("\x1B[6n");
    c.Send("\x1B[1;1R");
    ok = ok && c.WaitFor("Care to view The Skrib today? (Y/");
    c.Send("y");
    ok = ok && c.WaitFor("Do you wish to add to the Skrib? ");
    c.Send("y");
    ok = ok && c.WaitFor("Only 1 line will be saved.");
    c.Send("typo\x7F\x7F" "ed\r");
    ok = ok && c.WaitFor("Do you wish to save this (Y/");
    c.Send("y");
    ok = ok && c.WaitFor("The Skrib 5.2");
  });
  const int code = RunProgram(*realHost, options);
  far.join();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ok);
  EXPECT_NE(board.dir.Read("Skrib.dat").find("\r\ntyed\r\nAnn Example\r\n"), std::string::npos);
  host::ResetLines();
  host::ResetComLineConfigs();
}

}  // namespace
