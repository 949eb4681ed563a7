// The screen-offering host on its own, around the simulated host: the socket's mode and
// life, who may attach, how watchers' keys join the local ones, and screens for a
// watcher that reads slowly.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/un.h>

#include <array>
#include <chrono>
#include <initializer_list>
#include <cstring>
#include <fstream>
#include <memory>

#include "host/sim/sim_host.h"
#include "host/spy/spy_host.h"
#include "sim_machine.h"
#include "watcher.h"

namespace {

using host::Seconds;
using skribtest::ScratchDir;
using skribtest::TestWatcher;

struct Cells {
  std::array<uint8_t, 4000> bytes{};
  explicit Cells(char fill) {
    for (size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = static_cast<uint8_t>(fill);
      bytes[i + 1] = 0x07;
    }
  }
  host::ScreenImage Image(int column = 0, int row = 0) const {
    host::ScreenImage image;
    image.cells = bytes.data();
    image.cursorColumn = column;
    image.cursorRow = row;
    return image;
  }
};

std::string Keys(host::Host& h) {
  std::string keys;
  while (h.KeyAvailable()) keys.push_back(static_cast<char>(h.TakeKeyByte()));
  return keys;
}

// The keys the door takes in until it has read all that the watchers sent (at most ten
// seconds), and those the local keyboard had.
std::string KeysOnceRead(host::Host& h, std::initializer_list<const skribtest::TestWatcher*> watchers) {
  std::string keys = Keys(h);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto allRead = [&] {
    for (const auto* w : watchers)
      if (!w->Drained()) return false;
    return true;
  };
  while (!allRead() && std::chrono::steady_clock::now() < giveUp) {
    ::usleep(1000);
    keys += Keys(h);
  }
  return keys + Keys(h);
}

class Spy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    spy = host::SpyHost::Open(sim, path, error);
    ASSERT_TRUE(spy) << error;
  }
  ScratchDir dir;
  std::string path = dir.path() + "/door.sock";
  host::SimHost sim;
  std::unique_ptr<host::SpyHost> spy;
};

TEST_F(Spy, TheSocketIsTheOwnersAloneAndGoesWithTheDoor) {
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  spy.reset();
  EXPECT_NE(::lstat(path.c_str(), &st), 0) << "the socket stays after the door";
}

TEST_F(Spy, WhatIsAlreadyAtThePath) {
  std::string error;
  // A live door's socket is not taken over.
  EXPECT_FALSE(host::SpyHost::Open(sim, path, error));
  EXPECT_NE(error.find("already"), std::string::npos) << error;
  // A file is never removed.
  dir.Write("notes.txt", "keep me");
  EXPECT_FALSE(host::SpyHost::Open(sim, dir.path() + "/notes.txt", error));
  EXPECT_EQ(dir.Read("notes.txt"), "keep me");
  // A socket left by a door that has gone is replaced.
  const std::string stale = dir.path() + "/stale.sock";
  {
    // What a killed door leaves: the socket file, and nobody listening on it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, stale.data(), stale.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  auto replaced = host::SpyHost::Open(sim, stale, error);
  ASSERT_TRUE(replaced) << error;
  TestWatcher w;
  EXPECT_EQ(w.Connect(stale), 0);
  // A path too long for a Unix socket is a clear error.
  EXPECT_FALSE(host::SpyHost::Open(sim, dir.path() + "/" + std::string(200, 'x'), error));
  EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

// Another user is refused: by the socket's mode, and by the peer check where the mode
// has been widened. Needs root to act as another user.
TEST_F(Spy, AnotherUserCannotAttach) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  const auto connectAsNobody = [&]() {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(90);
      TestWatcher w;
      const int err = w.Connect(path);
      if (err == EACCES) _exit(10);
      if (err != 0) _exit(91);
      w.Pump(2000);
      _exit(w.notOwner == 1 && w.hellos == 0 && w.screens == 0 ? 20 : 92);
    }
    // Serve the connection while the child waits for the answer.
    int status = 0;
    for (int i = 0; i < 400 && ::waitpid(child, &status, WNOHANG) == 0; ++i) {
      spy->KeyAvailable();
      ::usleep(5000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  spy->Present(Cells('S').Image());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);  // only the socket's own mode stands in the way
  EXPECT_EQ(connectAsNobody(), 10) << "the 0600 socket let another user connect";
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  EXPECT_EQ(connectAsNobody(), 20) << "the peer check let another user watch";
  EXPECT_EQ(spy->Watchers(), 0u);
}

// root may watch the door of any user (it can read that door's memory anyway): a door
// run as nobody lets root's watcher in.
TEST_F(Spy, RootMayWatchAnotherUsersDoor) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a door as another user";
  const std::string home = dir.path() + "/nobody";
  ASSERT_EQ(::mkdir(home.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(home.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const std::string socket = home + "/door.sock";
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(90);
    host::SimHost inner;
    std::string error;
    auto door = host::SpyHost::Open(inner, socket, error);
    if (!door) _exit(91);
    (void)!::write(ready[1], "r", 1);
    // Serve until the test is done with the watcher (at most ten seconds).
    for (int i = 0; i < 2000; ++i) {
      door->KeyAvailable();
      pollfd p{done[0], POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) break;
    }
    _exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1) << "the door run as nobody offered no socket";
  struct stat st {};
  ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  TestWatcher w;
  ASSERT_EQ(w.Connect(socket), 0);
  for (int i = 0; i < 100 && w.hellos == 0 && w.notOwner == 0; ++i) w.Pump(50);
  EXPECT_EQ(w.hellos, 1);
  EXPECT_EQ(w.notOwner, 0);
  ::close(done[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(Spy, ANewWatcherGetsTheCurrentScreenAndEveryChange) {
  Cells a('a'), b('b');
  spy->Present(a.Image(3, 4));
  TestWatcher w;
  ASSERT_EQ(w.Connect(path), 0);
  spy->KeyAvailable();
  w.Pump(1000);
  EXPECT_EQ(w.hellos, 1);
  ASSERT_EQ(w.screens, 1);
  EXPECT_EQ(w.screen.cells, a.bytes);
  EXPECT_EQ(w.screen.cursorColumn, 3);
  EXPECT_EQ(w.screen.cursorRow, 4);
  spy->Present(a.Image(3, 4));  // unchanged: nothing sent
  spy->Present(b.Image(0, 0));
  spy->Beep();
  w.Pump(1000);
  EXPECT_EQ(w.screens, 2);
  EXPECT_EQ(w.screen.cells, b.bytes);
  EXPECT_EQ(w.beeps, 1);
  EXPECT_EQ(sim.beeps, 1) << "the beep also sounds locally";
  EXPECT_EQ(sim.presents, 3) << "every presentation also reaches the local screen";
}

TEST_F(Spy, AWatcherThatReadsSlowlyGetsTheNewestScreenWholeAndTheDoorNeverWaits) {
  TestWatcher w;
  ASSERT_EQ(w.Connect(path), 0);
  spy->KeyAvailable();
  // Far more than the socket buffers hold, without the watcher reading.
  for (int i = 0; i < 2000; ++i) spy->Present(Cells(static_cast<char>('A' + i % 26)).Image(i % 80, 0));
  const Cells last('Z');
  spy->Present(last.Image(7, 7));
  for (int i = 0; i < 200 && w.screen.cursorColumn != 7; ++i) {
    w.Pump(10);
    spy->KeyAvailable();  // the door goes on and sends what the socket takes
  }
  EXPECT_FALSE(w.malformed());
  EXPECT_LT(w.screens, 1000) << "old screens were queued instead of replaced";
  EXPECT_EQ(w.screen.cells, last.bytes);
  EXPECT_EQ(w.screen.cursorColumn, 7);
  EXPECT_EQ(spy->Watchers(), 1u);
}

TEST_F(Spy, ExtendedKeysStayWholeWhenLocalAndWatcherKeysMix) {
  struct Case {
    const char* name;
    std::string local;    // typed at the local keyboard first
    std::string watcher;  // then these from the watcher, in sends of one byte each
    std::string expected;
  } cases[] = {
      {"watcher only", "", std::string("\0\x41x", 3), std::string("\0\x41x", 3)},
      {"local first, then the watcher", std::string("a\0\x40", 3), std::string("\0\x44", 2),
       std::string("a\0\x40\0\x44", 5)},
      {"a cut pair waits for its scan code", "", std::string("\0", 1), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWatcher w;
    ASSERT_EQ(w.Connect(path), 0);
    spy->KeyAvailable();
    sim.TypeKeys(c.local);
    for (char k : c.watcher) w.Send(std::string(1, k));
    EXPECT_EQ(KeysOnceRead(*spy, {&w}), c.expected);
    w.Close();
    spy->KeyAvailable();
    Keys(*spy);
  }
}

TEST_F(Spy, KeysAreTakenFromOneWatcherAtATime) {
  TestWatcher first, second;
  ASSERT_EQ(first.Connect(path), 0);
  ASSERT_EQ(second.Connect(path), 0);
  spy->KeyAvailable();
  const auto settle = [&] { return KeysOnceRead(*spy, {&first, &second}); };
  first.Send("a");
  EXPECT_EQ(settle(), "a");
  second.Send("b");  // the first has the keyboard
  EXPECT_EQ(settle(), "");
  second.Pump(1000);
  EXPECT_EQ(second.refusals, 1);
  sim.TypeKeys("L");  // the local keyboard always works
  EXPECT_EQ(settle(), "L");
  first.Send("c");
  EXPECT_EQ(settle(), "c");
  // A watcher who types nothing for a while lets the others have it.
  sim.Advance(host::SpyHost::kKeyboardHoldMicros + Seconds(1));
  second.Send("d");
  EXPECT_EQ(settle(), "d");
  first.Send("e");
  EXPECT_EQ(settle(), "");
  // And one who detaches at once.
  second.Close();
  spy->KeyAvailable();
  first.Send("f");
  EXPECT_EQ(settle(), "f");
}

TEST_F(Spy, TheWatchersLearnTheDoorHasEnded) {
  TestWatcher w;
  ASSERT_EQ(w.Connect(path), 0);
  spy->Present(Cells('q').Image());
  spy->KeyAvailable();
  spy.reset();
  w.Pump(1000);
  w.Pump(100);
  EXPECT_EQ(w.ended, 1);
  EXPECT_TRUE(w.closedByDoor);
}

}  // namespace
