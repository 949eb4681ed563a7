// A sysop watching and joining a running door through its screen socket, the door on the
// simulated host: every step happens at a time of the door's virtual clock.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "../app/local_session.h"
#include "app/skrib.h"
#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "door/state/reset.h"
#include "door/state/startup.h"
#include "host/spy/spy_host.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "sim_machine.h"
#include "watcher.h"

namespace {

using host::Seconds;
using skribtest::ScratchDir;
using skribtest::SimMachine;
using skribtest::TestWatcher;

constexpr char kF7[] = {'\0', 0x41};

// The number after "Time Left :" on the status bar's second row.
int TimeLeftShown(const std::string& row) {
  const size_t at = row.find("Time Left :");
  if (at == std::string::npos) return -9999;
  return std::stoi(row.substr(at + std::strlen("Time Left :")));
}

bool SameAsLocalScreen(const host::spy::ScreenCopy& seen) {
  const uint8_t* local = pc::MemoryBase() + pc::Linear(pc::TextSegment(), 0);
  return std::memcmp(seen.cells.data(), local, seen.cells.size()) == 0 && seen.cursorColumn == pc::CursorColumn() &&
         seen.cursorRow == pc::CursorRow();
}

// Runs `action` at the first whole second of the door's clock at which the local screen
// shows `text`, and answers that time.
void WhenShown(SimMachine& m, const std::string& text, std::function<void(int64_t)> action) {
  m.sim.At(m.sim.Now() + Seconds(1), [&m, text, action] {
    for (int row = 1; row <= 25; ++row)
      if (m.RowText(row).find(text) != std::string::npos) return action(m.sim.Now());
    WhenShown(m, text, action);
  });
}

// A door on the simulated host behind a screen socket, a local logon ready.
class SpyDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    m.sim.multitasker.windowsCheckAl = 4;  // as the real host answers: the door waits, and presents first
    spy = host::SpyHost::Open(m.sim, path, error);
    ASSERT_TRUE(spy) << error;
    pc::PowerOn(*spy);  // the door's host is the spy, the simulated one inside it
    ConsoleInit();
    ResetDoorLibrary();
    skribtest::PrepareLocalLogon(m, dir, "Sam Sysop");
  }
  void TearDown() override { pc::PowerOn(m.sim); }  // nothing points at the spy afterwards

  ScratchDir dir;
  std::string path = skribtest::SpyPath(dir);
  SimMachine m;
  std::unique_ptr<host::SpyHost> spy;
};

class SpyDoorKeys : public SpyDoor, public ::testing::WithParamInterface<int> {};

TEST_F(SpyDoor, AWatcherSeesTheLocalScreenGivesFiveMinutesAndDetachesWithTheDoorRunning) {
  TestWatcher w;
  bool sameScreen = false, sameAfterF7 = false, detached = false;
  int leftBefore = 0, leftAfter = 0, allowedBefore = 0, allowedAfter = 0;
  int64_t t0 = 0, endedAt = 0;
  const std::string socket = path;
  WhenShown(m, "Care to view", [&](int64_t now) {
    t0 = now;
    m.sim.At(t0 + Seconds(5), [&] { ASSERT_EQ(w.Connect(socket), 0); });
    m.sim.At(t0 + Seconds(10), [&] {
      w.Pump();
      sameScreen = SameAsLocalScreen(w.screen);
      leftBefore = TimeLeftShown(w.RowText(25));
      allowedBefore = DoorState.MinutesAllowed;
      w.Send(std::string(kF7, 2));
    });
    m.sim.At(t0 + Seconds(15), [&] {
      w.Pump();
      sameAfterF7 = SameAsLocalScreen(w.screen);
      leftAfter = TimeLeftShown(w.RowText(25));
      allowedAfter = DoorState.MinutesAllowed;
      w.Close();
    });
    m.sim.At(t0 + Seconds(20), [&] { detached = spy->Watchers() == 0; });
    // The call goes on after the detach: the caller answers and the door ends normally.
    m.sim.At(t0 + Seconds(25), [&] { m.sim.TypeKeys("n"); });
  });
  const int code = m.Run([&] {
    DoorStartUp();
    SkribMain();
    endedAt = m.sim.Now();
  });
  EXPECT_EQ(code, 0);
  ASSERT_GT(t0, 0) << "the view prompt never showed";
  EXPECT_EQ(w.hellos, 1);
  EXPECT_GT(w.screens, 0);
  EXPECT_FALSE(w.malformed());
  EXPECT_TRUE(sameScreen) << "row 25: " << w.RowText(25);
  EXPECT_NE(w.RowText(25).find("Time Left :"), std::string::npos);
  EXPECT_EQ(leftAfter, leftBefore + 5);
  EXPECT_EQ(allowedAfter, allowedBefore + 5);
  EXPECT_TRUE(sameAfterF7);
  EXPECT_TRUE(detached);
  EXPECT_GT(endedAt, t0 + Seconds(25));
}

const std::string kF9("\0\x43", 2), kF6Twice("\0\x40\0\x40", 4), kHome("\0\x47", 2);
struct KeyCase {
  const char* name;
  std::string keys;
  bool endsAtOnce;  // before the caller would have answered
};
const KeyCase kKeyCases[] = {
    {"F9 ends the door", kF9, true},
    {"F6 twice takes ten minutes", kF6Twice, false},
    {"HOME shows the key help", kHome, false},
    {"a typed N answers the view prompt", "n", true},
};

TEST_P(SpyDoorKeys, SysopKeysFromTheWatcherWorkAsAtTheLocalKeyboard) {
  const KeyCase& c = kKeyCases[GetParam()];
  SCOPED_TRACE(c.name);
  TestWatcher w;
  std::string row24;
  int allowedBefore = 0, allowedAfter = 0;
  int64_t t0 = 0;
  WhenShown(m, "Care to view", [&](int64_t now) {
    t0 = now;
    ASSERT_EQ(w.Connect(path), 0);
    allowedBefore = DoorState.MinutesAllowed;
    m.sim.At(t0 + Seconds(1), [&] { w.Send(c.keys); });
    m.sim.At(t0 + Seconds(3), [&] {
      w.Pump();
      row24 = w.RowText(24);
      allowedAfter = DoorState.MinutesAllowed;
    });
    m.sim.At(t0 + Seconds(30), [&] { m.sim.TypeKeys("n"); });
  });
  const int code = m.Run([&] {
    DoorStartUp();
    SkribMain();
  });
  EXPECT_EQ(code, 0);
  ASSERT_GT(t0, 0);
  EXPECT_EQ(m.sim.Now() < t0 + Seconds(30), c.endsAtOnce);
  if (c.keys == kF6Twice) {
    EXPECT_EQ(allowedAfter, allowedBefore - 10);
  }
  if (c.keys == kHome) {
    EXPECT_NE(row24.find("[F6] Take 5 Minutes"), std::string::npos) << row24;
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, SpyDoorKeys, ::testing::Range(0, static_cast<int>(std::size(kKeyCases))));

}  // namespace
