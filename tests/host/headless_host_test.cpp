// The real host without a terminal, on Linux and on Windows alike.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <limits>

#include "host/real/real_host.h"
#include "sim_machine.h"

namespace {

constexpr int64_t kForever = std::numeric_limits<int64_t>::max();

std::unique_ptr<host::Host> Headless() {
  host::RealHostOptions options;
  options.headless = true;
  return host::CreateRealHost(options);
}

// What `action` writes to standard error, its lines ending in LF (on Windows, a text
// mode standard error ends them in CR LF).
template <typename F>
std::string Stderr(F action) {
  testing::internal::CaptureStderr();
  action();
  std::string out = testing::internal::GetCapturedStderr();
#ifdef _WIN32
  for (size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
#endif
  return out;
}

TEST(HeadlessHost, NoTerminalNoKeysNoShell) {
  skribtest::ScratchDir dir;
  auto h = Headless();
  EXPECT_FALSE(h->HasTerminal());
  EXPECT_FALSE(h->KeyAvailable());
  EXPECT_EQ(h->VideoMode(), 3);
  EXPECT_FALSE(h->IsCga());
  EXPECT_EQ(h->Multitasker().windowsCheckAl, 4) << "the door gives its idle time back";
#ifdef _WIN32
  dir.Write("shell.cmd", "echo x > \"" + dir.path() + "\\ran\"\r\n");
  EXPECT_FALSE(h->RunShell(dir.path() + "\\shell.cmd"));
#else
  dir.Write("shell.sh", "#!/bin/sh\ntouch " + dir.path() + "/ran\n");
  ::chmod((dir.path() + "/shell.sh").c_str(), 0755);
  EXPECT_FALSE(h->RunShell(dir.path() + "/shell.sh"));
#endif
  EXPECT_FALSE(dir.Exists("ran"));
  host::ShutdownRealHost(*h);
}

TEST(HeadlessHost, DiagnosticsGoToStandardErrorAsUtf8) {
  auto h = Headless();
  EXPECT_EQ(Stderr([&] { h->Diagnostic("\xFE ERROR: Config file name not specified on command line!"); }),
            "\xE2\x96\xA0 ERROR: Config file name not specified on command line!\n");
}

TEST(HeadlessHost, ClockIsTimeOfDayAndMovesForward) {
  auto h = Headless();
  const int64_t a = h->NowMicros();
  const int64_t b = h->NowMicros();
  EXPECT_GE(a, 0);
  EXPECT_LT(a, host::kMicrosPerDay + 1'000'000);
  EXPECT_GE(b, a);
}

TEST(HeadlessHost, WaitEndsOnWakeAndAtTheDeadline) {
  auto h = Headless();
  h->Wake();
  h->WaitUntil(kForever);  // returns: the wake-up was already there
  const int64_t deadline = h->NowMicros() + 2000;
  h->WaitUntil(deadline);
  EXPECT_GE(h->NowMicros(), deadline);
}

}  // namespace
