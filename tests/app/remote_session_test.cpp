// A whole session with an ANSI caller on COM1: every byte the caller receives, from the
// probe to the credits, kept as a golden file (fixtures/remote_session.ans; view it with
// a cp437 terminal, or `cat -v`).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "app/skrib.h"
#include "door/state/door_state.h"
#include "door/state/startup.h"
#include "host/lines/sim_line.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;

std::string Entries(int n, int first = 1) {
  std::string bytes;
  for (int i = first; i < first + n; ++i) bytes += "text " + std::to_string(i) + "\r\nname " + std::to_string(i) + "\r\n";
  return bytes;
}

// DOOR.SYS for Ann Example on COM1 at 2400, level 10, an hour left.
std::string DoorSys(const std::string& graphics = "GR") {
  std::string lines[39];
  lines[1] = "COM1:";
  lines[2] = "2400";
  lines[4] = "1";
  lines[10] = "Ann Example";
  lines[11] = "Springfield";
  lines[12] = "555-0100";
  lines[15] = "10";
  lines[19] = "60";
  lines[20] = graphics;
  lines[36] = "Annie";
  lines[38] = "N";
  std::string bytes;
  for (int i = 1; i <= 38; ++i) bytes += lines[i] + "\r\n";
  return bytes;
}

std::string ReadFixture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RemoteSession, AnAnsiCallerReceivesTheWholeSession) {
  SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  ScratchDir dir;
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n\r\n");
  dir.Write("door.sys", DoorSys());
  dir.Write("title.ans", "\x1B[0;1;33mThe \x1B[0;1;35mSkrib\x1B[0m\r\n");
  dir.Write("title.asc", "The Skrib (plain)\r\n");
  dir.Write("Skrib.dat", Entries(7));
  m.SetParams({"door.cfg"});

  // The terminal answers the cursor-position request; the caller starts typing two
  // seconds later, after the door has taken in the whole answer.
  bool answered = false;
  std::function<void()> watch = [&] {
    if (!answered && caller.Received().find("\x1B[6n") != std::string::npos) {
      answered = true;
      caller.CallerSends("\x1B[3;1R");
      caller.CallerSendsAt(m.sim.Now() + host::Seconds(2), "yyHello from Ann\ry");
      return;
    }
    m.sim.At(m.sim.Now() + host::Millis(50), watch);
  };
  m.sim.At(m.sim.Now() + host::Millis(50), watch);

  const int64_t pausedBefore = m.sim.delayedMicros;
  const int code = m.Run([] {
    DoorStartUp();
    SkribMain();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(answered);
  EXPECT_EQ(m.sim.delayedMicros - pausedBefore, 4'000'000);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(6, 2) + "Hello from Ann\r\nAnn Example\r\n");
  EXPECT_TRUE(caller.Dtr());  // the modem keeps the call for the BBS

  const std::string received = caller.Received();
  const std::string golden = std::string(SKRIB_FIXTURES) + "/remote_session.ans";
  if (std::getenv("SKRIB_WRITE_GOLDEN")) {
    std::ofstream(golden, std::ios::binary) << received;
    GTEST_SKIP() << "wrote " << golden;
  }
  EXPECT_EQ(received, ReadFixture(golden)) << "the caller's byte stream differs from " << golden;
}

// A terminal that does not answer the probe gets the plain title; a caller who hangs up
// is let go at the next prompt, with nothing saved.
TEST(RemoteSession, APlainTerminalAndAHangUp) {
  SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  ScratchDir dir;
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n\r\n");
  dir.Write("door.sys", DoorSys());
  dir.Write("title.ans", "ANSI TITLE\r\n");
  dir.Write("title.asc", "PLAIN TITLE\r\n");
  dir.Write("Skrib.dat", Entries(2));
  m.SetParams({"door.cfg"});
  caller.CallerSendsAt(m.sim.Now() + host::Seconds(10), "y");
  m.sim.At(m.sim.Now() + host::Seconds(10), [&caller] { caller.SetCarrier(false); });
  const int64_t pausedBefore = m.sim.delayedMicros;
  EXPECT_EQ(m.Run([] {
    DoorStartUp();
    SkribMain();
  }),
            0);
  const std::string received = caller.Received();
  EXPECT_NE(received.find("PLAIN TITLE"), std::string::npos);
  EXPECT_EQ(received.find("ANSI TITLE"), std::string::npos);
  EXPECT_NE(received.find("text 2"), std::string::npos);  // the board was listed
  EXPECT_NE(received.find("Loss of Carrier Detected!  Returning to BBS!"), std::string::npos);
  EXPECT_EQ(received.find("The Skrib 5.2"), std::string::npos);
  EXPECT_EQ(m.sim.delayedMicros - pausedBefore, 0);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(2));
}

// The title follows the probe alone: a terminal that answers gets the ANSI title even
// when the drop file says no graphics, and the door still sends no colours of its own.
TEST(RemoteSession, TheTitleFollowsTheProbeNotTheDropFile) {
  SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  ScratchDir dir;
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n\r\n");
  dir.Write("door.sys", DoorSys("NG"));
  dir.Write("title.ans", "ANSI TITLE\r\n");
  dir.Write("title.asc", "PLAIN TITLE\r\n");
  m.SetParams({"door.cfg"});
  bool answered = false;
  std::function<void()> watch = [&] {
    if (!answered && caller.Received().find("\x1B[6n") != std::string::npos) {
      answered = true;
      caller.CallerSends("\x1B[1;1R");
      caller.CallerSendsAt(m.sim.Now() + host::Seconds(2), "n");
      return;
    }
    m.sim.At(m.sim.Now() + host::Millis(50), watch);
  };
  m.sim.At(m.sim.Now() + host::Millis(50), watch);
  EXPECT_EQ(m.Run([] {
    DoorStartUp();
    SkribMain();
  }),
            0);
  const std::string received = caller.Received();
  EXPECT_NE(received.find("ANSI TITLE"), std::string::npos);
  EXPECT_EQ(received.rfind("\f\x1B[6n", 0), 0u);  // a plain clear, then the probe
  EXPECT_NE(received.find("Care to view The Skrib today? (Y/N)N\r\n"), std::string::npos);
  EXPECT_FALSE(DoorState.AnsiGraphics);
}

}  // namespace
