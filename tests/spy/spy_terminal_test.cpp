// The screen-offering host around the real terminal host on a pseudo-terminal: a
// watcher's key ends the terminal host's blocking wait at once, and local and watcher
// keys both reach the door. Real time, each wait bounded.
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "host/real/real_host.h"
#include "host/spy/spy_host.h"
#include "sim_machine.h"
#include "watcher.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(SpyOnTerminal, AWatchersKeyEndsTheWaitAndBothKeyboardsWork) {
  skribtest::ScratchDir dir;
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  host::RealHostOptions options;
  options.inputFd = slave;
  options.outputFd = slave;
  options.terminalType = "xterm-256color";
  auto terminal = host::CreateRealHost(options);
  ASSERT_TRUE(terminal->HasTerminal());
  std::string error;
  auto spy = host::SpyHost::Open(*terminal, dir.path() + "/s", error);
  ASSERT_TRUE(spy) << error;

  std::array<uint8_t, 4000> cells{};
  cells.fill(' ');
  host::ScreenImage image;
  image.cells = cells.data();
  spy->Present(image);

  skribtest::TestWatcher w;
  ASSERT_EQ(w.Connect(dir.path() + "/s"), 0);
  spy->KeyAvailable();  // takes the connection in
  // The watcher's F7 arrives while the door is blocked in its wait.
  std::thread late([&w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    w.Send(std::string("\0\x41", 2));
  });
  const auto start = Clock::now();
  std::string keys;
  while (keys.size() < 2 && Clock::now() - start < std::chrono::seconds(5)) {
    spy->WaitUntil(spy->NowMicros() + 5'000'000);
    while (spy->KeyAvailable()) keys.push_back(static_cast<char>(spy->TakeKeyByte()));
  }
  late.join();
  EXPECT_EQ(keys, std::string("\0\x41", 2));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "the wait ran to its deadline";
  // A local key (F7 as xterm sends it) and a watcher's letter.
  (void)!::write(master, "\x1b[18~", 5);
  w.Send("q");
  keys.clear();
  const auto again = Clock::now();
  while (keys.size() < 3 && Clock::now() - again < std::chrono::seconds(5)) {
    spy->WaitUntil(spy->NowMicros() + 200'000);
    while (spy->KeyAvailable()) keys.push_back(static_cast<char>(spy->TakeKeyByte()));
  }
  EXPECT_TRUE(keys == std::string("\0\x41q", 3) || keys == std::string("q\0\x41", 3)) << keys.size();
  w.Pump(1000);
  EXPECT_EQ(w.screens, 1);
  spy.reset();
  host::ShutdownRealHost(*terminal);
  terminal.reset();
  ::close(slave);
  ::close(master);
}

}  // namespace
