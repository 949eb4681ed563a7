// The watchers' named pipe on Windows, around the simulated host: its name, who may be at
// either end (wine runs every process as one user, so a stranger is the SID rules on
// their own with SIDs that differ), the descriptor the pipe is made with, one pipe name
// per door, the keyboard held by one watcher, a watcher that never reads, and the end.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../spy/watcher.h"
#include "host/sim/sim_host.h"
#include "host/spy/spy_host.h"
#include "host/win/win_pipe_owner.h"

namespace {

using host::winpipe::Sid;
using skribtest::TestWatcher;

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

TEST(SpyPipeName, APipesNameOrANameAloneAndNothingElse) {
  struct Case {
    const char* given;
    const char* name;  // empty: refused
  } cases[] = {
      {"node1", "\\\\.\\pipe\\node1"},
      {"skrib-node1", "\\\\.\\pipe\\skrib-node1"},
      {"\\\\.\\pipe\\node1", "\\\\.\\pipe\\node1"},
      {"\\\\.\\PIPE\\node1", "\\\\.\\pipe\\node1"},  // the prefix in any letter case
      {"", ""},
      {"\\\\.\\pipe\\", ""},
      {"/run/skrib/node1.sock", ""},  // a Linux socket's path names no pipe
      {"C:\\bbs\\node1.sock", ""},
      {"\\\\server\\pipe\\node1", ""},  // another machine's pipe
      {"a\\b", ""},
      {"bad\x01name", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::wstring name = host::winpipe::PipeName(c.given, error);
    EXPECT_EQ(Narrow(name), c.name) << c.given;
    EXPECT_EQ(error.empty(), *c.name != '\0') << c.given << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(host::winpipe::PipeName(std::string(247, 'n'), error).empty()) << "256 characters in all";
  EXPECT_TRUE(host::winpipe::PipeName(std::string(248, 'n'), error).empty());
}

TEST(SpyPipeOwner, OnlyTheDoorsUserWatchesAndAttachTrustsOnlyItsOwnOrLocalSystemsDoor) {
  const Sid me = host::winpipe::OwnUserSid();
  ASSERT_FALSE(me.empty());
  const Sid system = host::winpipe::SidFromText(host::winpipe::kLocalSystem);
  const Sid stranger = host::winpipe::SidFromText("S-1-5-21-1111-2222-3333-1001");
  const Sid admins = host::winpipe::SidFromText("S-1-5-32-544");
  ASSERT_FALSE(system.empty());
  ASSERT_FALSE(stranger.empty());
  EXPECT_TRUE(host::winpipe::SidFromText("S-1-x").empty());

  struct Case {
    const char* what;
    Sid a, b;
    bool peerMayWatch;  // a client `a` at a door of `b`
    bool mayTrust;      // attach of `b` at a pipe owned by `a`
  } cases[] = {
      {"the same user", me, me, true, true},
      {"a stranger", stranger, me, false, false},
      {"my door, a stranger's attach", me, stranger, false, false},
      {"LocalSystem's door", system, me, false, true},
      {"LocalSystem's attach", me, system, false, true},
      {"the Administrators group", admins, me, false, false},
      {"an unknown client", Sid(), me, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::winpipe::PeerMayWatch(c.a, c.b), c.peerMayWatch) << c.what;
    EXPECT_EQ(host::winpipe::MayTrustDoor(c.a, c.b), c.mayTrust) << c.what;
  }
}

TEST(SpyPipeOwner, ThePipesDescriptorIsOwnedByTheUserAndGrantsThatUserAlone) {
  const Sid me = host::winpipe::OwnUserSid();
  PSECURITY_DESCRIPTOR sd = host::winpipe::OwnerOnlyDescriptor(me);
  ASSERT_NE(sd, nullptr);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &owner, &defaulted));
  EXPECT_TRUE(EqualSid(owner, const_cast<uint8_t*>(me.data())));
  BOOL present = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr) << "a null DACL would let everyone in";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from elsewhere";
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_TRUE(EqualSid(&allowed->SidStart, const_cast<uint8_t*>(me.data())));
  LocalFree(sd);
  EXPECT_EQ(host::winpipe::OwnerOnlyDescriptor(Sid()), nullptr);
}

struct Cells {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4000);
  explicit Cells(char fill) {
    for (size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = static_cast<uint8_t>(fill);
      bytes[i + 1] = 0x07;
    }
  }
  host::ScreenImage Image() const {
    host::ScreenImage image;
    image.cells = bytes.data();
    return image;
  }
};

std::string Keys(host::Host& h) {
  std::string keys;
  while (h.KeyAvailable()) keys.push_back(static_cast<char>(h.TakeKeyByte()));
  return keys;
}

// The keys the door takes within a few seconds, until `count` have come.
std::string KeysWithin(host::Host& h, size_t count) {
  std::string keys;
  const ULONGLONG giveUp = GetTickCount64() + 10000;
  while (keys.size() < count && GetTickCount64() < giveUp) {
    keys += Keys(h);
    if (keys.size() < count) Sleep(2);
  }
  return keys;
}

class SpyPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    spy = host::SpyHost::Open(sim, path, error);
    ASSERT_TRUE(spy) << error;
  }
  // Looks at the pipe until `done` holds (ten seconds at most): wine completes a pipe's
  // I/O in its server, a moment after the other end has acted.
  template <typename F>
  bool ServiceUntil(F done) {
    const ULONGLONG giveUp = GetTickCount64() + 10000;
    while (!done()) {
      if (GetTickCount64() > giveUp) return false;
      spy->KeyAvailable();
      Sleep(2);
    }
    return true;
  }
  // attach's connect, on a thread of its own while the door looks at its pipe: the door
  // makes a new instance only as it takes a client in.
  HANDLE ConnectWhileServicing(std::string& error, bool& refused) {
    HANDLE client = INVALID_HANDLE_VALUE;
    std::atomic<bool> done{false};
    std::thread connect([&] {
      client = host::winpipe::ConnectToDoor(path, error, refused);
      done = true;
    });
    ServiceUntil([&] { return done.load(); });
    connect.join();
    return client;
  }
  skribtest::ScratchDir dir;
  std::string path = skribtest::SpyPath(dir);
  host::SimHost sim;
  std::unique_ptr<host::SpyHost> spy;
};

TEST_F(SpyPipe, OneDoorAName_TheOwnerIsTheDoorsUser_AndTheNameIsFreeAgainAfterIt) {
  std::string error;
  host::SimHost other;
  EXPECT_FALSE(host::SpyHost::Open(other, path, error));
  EXPECT_NE(error.find("already offered"), std::string::npos) << error;

  bool refused = false;
  // The refused door's look for a pipe of that name took an instance: the door lets it go.
  const HANDLE client = ConnectWhileServicing(error, refused);
  ASSERT_NE(client, INVALID_HANDLE_VALUE) << error;
  const Sid owner = host::winpipe::PipeOwnerSid(client, error);
  EXPECT_TRUE(host::winpipe::SameSid(owner, host::winpipe::OwnUserSid())) << host::winpipe::SidText(owner);
  CloseHandle(client);

  spy.reset();
  EXPECT_EQ(host::winpipe::ConnectToDoor(path, error, refused), INVALID_HANDLE_VALUE);
  EXPECT_NE(error.find("no door is offering its screen"), std::string::npos) << error;
  EXPECT_FALSE(refused);
  auto again = host::SpyHost::Open(other, path, error);
  EXPECT_TRUE(again) << error;
}

TEST_F(SpyPipe, WatchersGetTheScreenOneHoldsTheKeyboardAndADetachLetsItGo) {
  const Cells a('a'), b('b');
  spy->Present(a.Image());
  TestWatcher first, second;
  ASSERT_EQ(first.Connect(path), 0);
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 1; }));
  ASSERT_EQ(second.Connect(path), 0);
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 2; }));
  first.Pump(5000);
  EXPECT_EQ(first.hellos, 1);
  EXPECT_EQ(first.RowText(1), std::string(80, 'a')) << "the current screen at once";
  spy->Present(b.Image());
  second.Pump(5000);
  EXPECT_EQ(second.RowText(25), std::string(80, 'b'));

  first.Send(std::string("\0\x41", 2) + "x");  // F7 and a key
  EXPECT_EQ(KeysWithin(*spy, 3), std::string("\0\x41x", 3));
  second.Send("y");  // the first has the keyboard for ten seconds
  ASSERT_TRUE(ServiceUntil([&] {
    second.Pump();
    return second.refusals == 1;
  }));
  EXPECT_EQ(Keys(*spy), "");

  first.Close();
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 1; }));
  second.Send("z");  // the keyboard is free at once
  EXPECT_EQ(KeysWithin(*spy, 1), "z");
}

TEST_F(SpyPipe, AWatcherThatNeverReadsNeverHoldsTheDoorAndGetsTheNewestScreen) {
  TestWatcher w;
  ASSERT_EQ(w.Connect(path), 0);
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 1; }));
  // Far more than the pipe holds: every Present returns at once.
  for (int i = 0; i < 400; ++i) {
    const Cells c(static_cast<char>('A' + i % 26));
    spy->Present(c.Image());
  }
  const Cells last('!');
  spy->Present(last.Image());
  ASSERT_TRUE(ServiceUntil([&] {
    w.Pump();
    return w.RowText(1) == std::string(80, '!');
  }));
  EXPECT_FALSE(w.malformed());
  EXPECT_LT(w.screens, 400) << "screens a watcher could not take were left out";
  EXPECT_EQ(spy->Watchers(), 1u);
}

TEST_F(SpyPipe, TheWatchersLearnTheDoorHasEnded) {
  TestWatcher w;
  ASSERT_EQ(w.Connect(path), 0);
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 1; }));
  spy.reset();
  w.Pump(5000);
  EXPECT_EQ(w.hellos, 1);
  EXPECT_EQ(w.ended, 1);
}

TEST_F(SpyPipe, AsManyWatchersAsThePipeTakes) {
  std::vector<std::unique_ptr<TestWatcher>> watchers;
  for (size_t i = 1; i <= 8; ++i) {
    watchers.push_back(std::make_unique<TestWatcher>());
    ASSERT_EQ(watchers.back()->Connect(path), 0) << i;
    ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == i; })) << i;
  }
  std::string error;
  bool refused = false;
  const ULONGLONG before = GetTickCount64();
  EXPECT_EQ(ConnectWhileServicing(error, refused), INVALID_HANDLE_VALUE);
  EXPECT_NE(error.find("as many watchers as it takes"), std::string::npos) << error;
  EXPECT_LT(GetTickCount64() - before, 8000u) << "the wait for a free instance is bounded";
  watchers.pop_back();
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 7; }));
  TestWatcher late;
  EXPECT_EQ(late.Connect(path), 0) << "a place is free again";
}

}  // namespace
