// The board's lock held by someone else: the door waits on its own clock with its
// watchdog running (a hang-up or the time limit ends it there), and after ten seconds
// shows the board without the lock or tells the caller the line was not saved.
#include <fcntl.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/file.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/board_files.h"
#include "app/board_lock.h"
#include "app/skrib.h"
#include "child_process.h"
#include "door/state/door_state.h"
#include "door/state/startup.h"
#include "host/lines/sim_line.h"
#include "local_session.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;

constexpr char kBusy[] = "The board is busy right now, so your line was not saved. Sorry!";
constexpr char kRemark[] = "Your mark is on the wall.";
constexpr char kCarrier[] = "Loss of Carrier Detected!  Returning to BBS!";
constexpr char kCredits[] = "The Skrib 5.2";

std::string Entries(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += "text " + std::to_string(i) + "\r\nname " + std::to_string(i) + "\r\n";
  return bytes;
}

// skrib.lck held through an open file description of its own, as another process's is.
class Holder {
 public:
  explicit Holder(bool exclusive = true) {
    fd_ = ::open("skrib.lck", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_EQ(::flock(fd_, exclusive ? LOCK_EX : LOCK_SH), 0);
  }
  ~Holder() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Another process holding skrib.lck until it is killed: it says so by making "held".
SKRIB_CHILD_ROLE(HoldTheBoardLock) {
  const int fd = ::open("skrib.lck", O_RDWR | O_CREAT, 0644);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 1;
  if (FILE* held = std::fopen("held", "wb")) std::fclose(held);
  // Until killed, long before anyone makes "let-go".
  skribtest::WaitUntil(
      [] {
        std::FILE* f = std::fopen("let-go", "rb");
        if (f) std::fclose(f);
        return f != nullptr;
      },
      120);
  return 0;
}

class HolderProcess {
 public:
  HolderProcess() {
    EXPECT_TRUE(child_.StartRole("HoldTheBoardLock"));
    // It holds the lock from here on.
    EXPECT_TRUE(skribtest::WaitUntil([] {
      std::FILE* held = std::fopen("held", "rb");
      if (held) std::fclose(held);
      return held != nullptr;
    }));
  }
  // Once it is gone, its handles are closed and the lock is free.
  void Kill() { child_.Kill(); }

 private:
  skribtest::ChildProcess child_;
};

// Steps, each run once the text it waits for has shown up (on the caller's line since the
// step before, or on the local screen), looked for every 50 ms of the door's clock.
class Script {
 public:
  Script(SimMachine& m, std::function<std::string()> seen) : m_(m), seen_(std::move(seen)) { Arm(); }
  Script& On(std::string text, std::function<void()> action) {
    steps_.push_back({std::move(text), std::move(action)});
    return *this;
  }
  // When each step ran, on the door's clock.
  std::vector<int64_t> ranAt;

 private:
  void Arm() {
    m_.sim.At(m_.sim.Now() + host::Millis(50), [this] {
      if (next_ < steps_.size()) {
        const std::string seen = seen_();
        const size_t at = seen.find(steps_[next_].text, from_);
        if (at != std::string::npos) {
          from_ = at + steps_[next_].text.size();
          ranAt.push_back(m_.sim.Now());
          steps_[next_++].action();
        }
      }
      Arm();
    });
  }
  struct Step {
    std::string text;
    std::function<void()> action;
  };
  SimMachine& m_;
  std::function<std::string()> seen_;
  std::vector<Step> steps_;
  size_t next_ = 0;
  size_t from_ = 0;
};

// DOOR.SYS for Ann Example on COM1 at 2400, level 10, an hour left.
std::string DoorSys() {
  std::string lines[39];
  lines[1] = "COM1:";
  lines[2] = "2400";
  lines[4] = "1";
  lines[10] = "Ann Example";
  lines[15] = "10";
  lines[19] = "60";
  lines[20] = "GR";
  std::string bytes;
  for (int i = 1; i <= 38; ++i) bytes += lines[i] + "\r\n";
  return bytes;
}

struct RemoteOutcome {
  int code = -1;
  std::string received;
  std::string board;
  bool leftNew = false;
  int64_t saveAt = 0, busyAt = 0, endedAt = 0;
  int waitsDuringTheWait = 0;
};

// A remote caller who views, writes a line and asks to save it; at that moment another
// holder takes the board's lock. `hangUpAfter` > 0: the caller hangs up that long after;
// `flood`: the caller sends a byte every millisecond while the door waits.
RemoteOutcome RemoteSaveWhileLocked(bool multitasker, int64_t hangUpAfter, bool flood = false) {
  SimMachine m;
  if (multitasker) m.sim.multitasker.windowsCheckAl = 4;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  ScratchDir dir;
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n\r\n");
  dir.Write("door.sys", DoorSys());
  dir.Write("title.ans", "TITLE\r\n");
  dir.Write("Skrib.dat", Entries(3));
  m.SetParams({"door.cfg"});
  Holder* holder = nullptr;
  RemoteOutcome out;
  int waitsAtSave = 0;
  bool flooding = false;
  std::function<void()> floodByte = [&] {
    if (!flooding) return;
    caller.CallerSends("x");
    m.sim.At(m.sim.Now() + host::Millis(1), floodByte);
  };
  Script script(m, [&caller] { return caller.Received(); });
  script.On("\x1B[6n", [&] { caller.CallerSends("\x1B[1;1R"); })
      .On("today?", [&] { caller.CallerSends("y"); })
      .On("add to the Skrib?", [&] { caller.CallerSends("y"); })
      .On("Only 1 line will be saved.", [&] { caller.CallerSends("locked out\r"); })
      .On("save this", [&] {
        holder = new Holder();
        caller.CallerSends("y");
        out.saveAt = m.sim.Now();
        waitsAtSave = m.sim.waits;
        if (hangUpAfter > 0) caller.HangUpAt(m.sim.Now() + hangUpAfter);
        flooding = flood;
        floodByte();
      })
      .On(kBusy, [&] {
        out.busyAt = m.sim.Now();
        out.waitsDuringTheWait = m.sim.waits - waitsAtSave;
        flooding = false;
      });
  out.code = m.Run([] {
    DoorStartUp();
    SkribMain();
  });
  out.endedAt = m.sim.Now();
  delete holder;
  out.received = caller.Received();
  out.board = dir.Read("Skrib.dat");
  out.leftNew = dir.Exists("skrib.new");
  return out;
}

class LockWaitRemote : public ::testing::TestWithParam<bool> {};

TEST_P(LockWaitRemote, AHangUpDuringTheWaitEndsTheDoorAtOnce) {
  const RemoteOutcome o = RemoteSaveWhileLocked(GetParam(), host::Seconds(2));
  EXPECT_EQ(o.code, 0);
  ASSERT_GT(o.saveAt, 0);
  EXPECT_NE(o.received.find(kCarrier), std::string::npos);
  EXPECT_EQ(o.received.find(kBusy), std::string::npos);
  EXPECT_EQ(o.received.find(kCredits), std::string::npos);
  // Ended within a second of the hang-up, long before the wait's bound.
  EXPECT_LT(o.endedAt - o.saveAt, host::Seconds(3));
  EXPECT_EQ(o.board, Entries(3));
  EXPECT_FALSE(o.leftNew);
}

TEST_P(LockWaitRemote, ACallerWhoStaysIsToldAfterTenSeconds) {
  const RemoteOutcome o = RemoteSaveWhileLocked(GetParam(), 0);
  EXPECT_EQ(o.code, 0);
  ASSERT_GT(o.busyAt, 0) << "no busy line";
  EXPECT_GE(o.busyAt - o.saveAt, host::Seconds(10));
  EXPECT_LT(o.busyAt - o.saveAt, host::Seconds(11));
  // One line, in the save's colour, then the credits as after any save.
  const size_t busy = o.received.find(kBusy);
  EXPECT_NE(o.received.rfind("\x1B[0;1;33;40m", busy), std::string::npos);
  EXPECT_EQ(o.received.find(kRemark), std::string::npos);
  EXPECT_NE(o.received.find(kCredits, busy), std::string::npos);
  EXPECT_EQ(o.board, Entries(3));
  EXPECT_FALSE(o.leftNew);
}

// Bytes from the caller end a time-slice release early, and nobody reads them during this
// wait: still no more than a try a tick (some 180 in the ten seconds).
TEST_P(LockWaitRemote, ACallerTypingAllThroughTheWaitCannotMakeItSpin) {
  const RemoteOutcome o = RemoteSaveWhileLocked(GetParam(), 0, true);
  EXPECT_EQ(o.code, 0);
  ASSERT_GT(o.busyAt, 0) << "no busy line";
  EXPECT_GE(o.busyAt - o.saveAt, host::Seconds(10));
  EXPECT_LT(o.waitsDuringTheWait, 2 * 200);
  EXPECT_EQ(o.board, Entries(3));
}

INSTANTIATE_TEST_SUITE_P(Release, LockWaitRemote, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "TimeSlices" : "TickPauses"; });

std::string Screen(const SimMachine& m) {
  std::string all;
  for (int r = 1; r <= 25; ++r) all += m.RowText(r) + "\n";
  return all;
}

// A local session; `prepare` may hold the lock or script events.
struct LocalOutcome {
  int code = -1;
  std::string screen;
  std::string board;
  bool leftNew = false;
  int64_t started = 0, ended = 0;
};

LocalOutcome LocalSession(const std::string& keys, const std::function<void(SimMachine&)>& prepare) {
  SimMachine m;
  ScratchDir dir;
  skribtest::PrepareLocalLogon(m, dir);
  dir.Write("title.ans", "TITLE\r\n");
  dir.Write("Skrib.dat", Entries(3));
  m.sim.TypeKeys(keys);
  LocalOutcome out;
  prepare(m);
  out.started = m.sim.Now();
  out.code = m.Run([] {
    DoorStartUp();
    SkribMain();
  });
  out.ended = m.sim.Now();
  out.screen = Screen(m);
  out.board = dir.Read("Skrib.dat");
  out.leftNew = dir.Exists("skrib.new");
  return out;
}

// Held the whole call: the view waits its ten seconds and lists the board unlocked; the
// save waits its ten and is given up.
TEST(LockWait, HeldForTheWholeCall) {
  std::unique_ptr<Holder> holder;
  const LocalOutcome o = LocalSession("yylocked out\ry", [&](SimMachine&) { holder = std::make_unique<Holder>(); });
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.screen.find("text 3\nname 3"), std::string::npos) << o.screen;
  EXPECT_NE(o.screen.find(kBusy), std::string::npos) << o.screen;
  EXPECT_NE(o.screen.find(kCredits), std::string::npos);
  EXPECT_GE(o.ended - o.started, host::Seconds(20));
  EXPECT_EQ(o.board, Entries(3));
  EXPECT_FALSE(o.leftNew);
}

// A reader's shared lock does not hold up the view; another process's exclusive lock
// holds up the save until that process is gone, and then the line is saved.
TEST(LockWait, TheSaveGoesThroughOnceTheOtherProcessLetsGo) {
  std::unique_ptr<Holder> reader;
  std::unique_ptr<HolderProcess> other;
  std::unique_ptr<Script> script;
  int64_t saveAt = 0, freedAt = 0;
  const LocalOutcome o = LocalSession("", [&](SimMachine& m) {
    reader = std::make_unique<Holder>(false);
    script = std::make_unique<Script>(m, [&m] { return Screen(m); });
    script->On("today?", [&m] { m.sim.TypeKeys("y"); })
        .On("add to the Skrib?", [&] {
          reader.reset();
          m.sim.TypeKeys("y");
        })
        .On("saved.", [&m] { m.sim.TypeKeys("held up\r"); })
        .On("save this", [&] {
          other = std::make_unique<HolderProcess>();
          m.sim.TypeKeys("y");
          saveAt = m.sim.Now();
          m.sim.At(saveAt + host::Seconds(3), [&] {
            freedAt = m.sim.Now();
            other->Kill();
          });
        });
  });
  EXPECT_EQ(o.code, 0);
  ASSERT_GT(freedAt, 0);
  EXPECT_NE(o.screen.find(kRemark), std::string::npos) << o.screen;
  EXPECT_EQ(o.screen.find(kBusy), std::string::npos);
  EXPECT_EQ(o.board, Entries(3) + "held up\r\nAnn Example\r\n");
  EXPECT_FALSE(o.leftNew);
}

// The time limit is watched while the door waits: it ends the door there, unsaved.
TEST(LockWait, TheTimeLimitEndsTheWait) {
  std::unique_ptr<Holder> holder;
  std::unique_ptr<Script> script;
  const LocalOutcome o = LocalSession("", [&](SimMachine& m) {
    script = std::make_unique<Script>(m, [&m] { return Screen(m); });
    script->On("today?", [&m] { m.sim.TypeKeys("yyout of time\r"); })
        .On("save this", [&] {
          holder = std::make_unique<Holder>();
          m.sim.TypeKeys("y");
          m.sim.At(m.sim.Now() + host::Seconds(4), [] { DoorState.MinutesAllowed = 0; });
        });
  });
  EXPECT_EQ(o.code, 0);
  EXPECT_NE(o.screen.find("Sorry, your time has expired!"), std::string::npos) << o.screen;
  EXPECT_EQ(o.screen.find(kBusy), std::string::npos);
  EXPECT_EQ(o.board, Entries(3));
  EXPECT_FALSE(o.leftNew);
}

// The wait of the sysop's tool and of the board functions on their own, on a clock of
// the test's: ten seconds of tries, then 33 for a change and the board read unlocked.
int64_t fakeNow = 0;
int pauses = 0;
std::function<void()> onPause;

TEST(LockWait, TheBoundOnTheWaitersClock) {
  const BoardLockWaiter counted{[] {}, [] {
                                  ++pauses;
                                  fakeNow += 1000;
                                  if (onPause) onPause();
                                },
                                [] { return fakeNow % 86'400'000; }};
  struct Case {
    const char* name;
    int64_t startAt;
    int releaseAtPause;  // 0: never
    int saveError;
    int pausesTaken;
  } cases[] = {
      {"held throughout", 0, 0, pc::dos::kLockViolation, 10},
      {"held across midnight", 86'400'000 - 3500, 0, pc::dos::kLockViolation, 10},
      {"let go at the third pause", 0, 3, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("Skrib.dat", Entries(3));
    auto holder = std::make_unique<Holder>();
    SetBoardLockWaiter(counted);
    fakeNow = c.startAt;
    pauses = 0;
    onPause = [&] {
      if (pauses == c.releaseAtPause) holder.reset();
    };
    SkribEntry e;
    e.Text = "mine";
    e.Name = "Ann";
    int countBefore = 0;
    EXPECT_EQ(AppendEntry(e, countBefore), c.saveError);
    EXPECT_EQ(pauses, c.pausesTaken);
    EXPECT_EQ(dir.Read("Skrib.dat"), c.saveError ? Entries(3) : Entries(3) + "mine\r\nAnn\r\n");
    if (holder) {
      EXPECT_EQ(TrimBoard(), pc::dos::kLockViolation);
      EXPECT_EQ(EditBoard([](std::vector<SkribEntry>&) { return true; }), pc::dos::kLockViolation);
      std::vector<SkribEntry> entries;
      EXPECT_EQ(ReadBoard(entries), 0);
      EXPECT_EQ(entries.size(), 3u);
    }
    EXPECT_FALSE(dir.Exists("skrib.new"));
    onPause = nullptr;
    SetBoardLockWaiter(SleepingLockWaiter());
  }
}

// The default waiter sleeps between tries: a save waits for a holder that lets go a
// moment later, then goes through.
TEST(LockWait, TheSleepingWaiterGetsTheLockOnceFree) {
  ScratchDir dir;
  SetBoardLockWaiter(SleepingLockWaiter());
  auto holder = std::make_unique<Holder>();
  std::thread letGo([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.reset();
  });
  SkribEntry e;
  e.Text = "mine";
  e.Name = "Ann";
  int countBefore = 0;
  EXPECT_EQ(AppendEntry(e, countBefore), 0);
  letGo.join();
  EXPECT_EQ(dir.Read("Skrib.dat"), "mine\r\nAnn\r\n");
}

}  // namespace
