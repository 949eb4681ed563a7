// The Windows socket line on the simulated host's clock: a caller that takes nothing
// while the door's output waits is given up on after the stall period, and not before;
// on a telnet line too, where a caller that only negotiates takes nothing of the door's.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "host/lines/line_config.h"
#include "host/sim/sim_host.h"

namespace {

void TakesNothing(const std::string& flags, bool negotiates) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  // A BBS's listener and a caller that connects and never reads.
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  int len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  SOCKET caller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  int small = 4096;  // the caller's window stays small, so the door's output soon waits
  setsockopt(caller, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  SOCKET bbsSide = accept(listener, nullptr, nullptr);
  ASSERT_NE(bbsSide, INVALID_SOCKET);
  setsockopt(bbsSide, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small), sizeof small);

  host::SimHost sim;
  host::LineConfig config;
  std::string error;
  ASSERT_TRUE(host::ParseLineConfig("fd:" + std::to_string(bbsSide) + flags, config, error)) << error;
  auto line = host::CreateFdLine(config);
  ASSERT_TRUE(line->Open(sim, error)) << error;
  if (negotiates) {  // echo turned off and on, over and over: each answered, none read
    std::string storm;
    while (storm.size() < 3000) storm += "\xFF\xFE\x01\xFF\xFD\x01";
    send(caller, storm.data(), static_cast<int>(storm.size()), 0);
  }
  EXPECT_TRUE(line->Status().dcd);

  // The door writes until the line takes no more (the caller's window, the socket's
  // buffers and the line's own burst are full); a generous bound on the real clock.
  const ULONGLONG end = GetTickCount64() + 30000;
  while (line->Room() > 0 && GetTickCount64() < end) {
    const std::string block(1024, 'x');
    line->WriteBytes(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    line->Flush();
    if (line->Room() == 0) {
      Sleep(50);  // the writer thread may still get some out: look again
      line->Flush();
    }
  }
  ASSERT_EQ(line->Room(), 0u) << "the output never filled";
  EXPECT_FALSE(line->Status().cts);

  // Each look is the first after a wait (Flush), so that it looks at the line.
  const auto look = [&] {
    line->Flush();
    line->Poll();
  };
  look();  // the first look that finds it held starts the period
  sim.Advance(59'000'000);
  look();
  EXPECT_TRUE(line->Status().dcd) << "not before the period";
  sim.Advance(2'000'000);
  look();
  const host::ModemStatus s = line->Status();
  EXPECT_FALSE(s.dcd) << "given up on: no carrier";
  EXPECT_TRUE(s.cts) << "output is dropped from then on, so the door's sends end at once";
  EXPECT_GT(line->Room(), 0u);
  ASSERT_EQ(sim.diagnostics.size(), 1u);
  EXPECT_NE(sim.diagnostics[0].find("the caller took nothing for 60 seconds"), std::string::npos)
      << sim.diagnostics[0];
  line->Close();
  closesocket(caller);
  closesocket(bbsSide);
  closesocket(listener);
  WSACleanup();
}

TEST(WindowsSocketLine, ACallerThatTakesNothingIsGivenUpOnAfterTheStallPeriod) {
  const struct {
    const char* flags;
    bool negotiates;
  } rows[] = {{",stall=60", false}, {",telnet,stall=60", false}, {",telnet,stall=60", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.flags) + (row.negotiates ? " negotiating" : ""));
    TakesNothing(row.flags, row.negotiates);
  }
}

}  // namespace
