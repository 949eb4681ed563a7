// Callers who misbehave, on COM1 of the simulated PC: a flood of random bytes at every
// prompt, an XOFF that no XON follows, a hang-up at every prompt and at every point of
// every screen. Whatever they do, the door ends with exit code 0 within its time limit
// and its inactivity limit, says why, and leaves a well-formed board: the old entries as
// they were and at most the caller's one new entry after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/skrib.h"
#include "door/state/startup.h"
#include "door/state/door_state.h"
#include "door/sysop/status_bar.h"
#include "host/lines/sim_line.h"
#include "pc/bios.h"
#include "pc/memory.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;

constexpr int kMinutesAllowed = 10;

const char kTimeExpired[] = "Sorry, your time has expired!";
const char kIdleExpired[] = "Keyboard input time has expired!";
const char kCarrierLost[] = "Loss of Carrier Detected!  Returning to BBS!";
const char kCredits[] = "The Skrib 5.2";

std::string Entries(int n) {
  std::string bytes;
  for (int i = 1; i <= n; ++i) bytes += "text " + std::to_string(i) + "\r\nname " + std::to_string(i) + "\r\n";
  return bytes;
}

std::string DoorSys(int rate) {
  return "COM1:\r\n" + std::to_string(rate) + "\r\n8\r\n1\r\n19200\r\nY\r\nY\r\nY\r\nY\r\nAnn Example\r\nTown\r\n"
         "555\r\n555\r\n\r\n10\r\n1\r\n01/01/90\r\n3600\r\n" + std::to_string(kMinutesAllowed) + "\r\nGR\r\n";
}

// The prompts of a visit, in order, by the text that ends each on the caller's screen.
enum Prompt { kView, kAdd, kLine, kSave, kPromptCount };
const char* const kPromptText[kPromptCount] = {"today? (Y/", "add to the Skrib? ", "Only 1 line will be saved.",
                                               "save this (Y/"};
const char* const kAnswer[kPromptCount] = {"Y", "Y", "hostile but polite\r", "Y"};

// What the caller does at one prompt: a function of the line, run once when the prompt
// has reached the caller and the door waits.
using Action = std::function<void(host::SimLine&, host::SimHost&)>;

void Answer(host::SimLine& line, Prompt p) { line.CallerSends(kAnswer[p]); }

// A line whose carrier drops once the door has sent `hangUpAfter` bytes (0: never).
class DroppingLine : public host::SimLine {
 public:
  DroppingLine(host::SimHost& sim, size_t hangUpAfter) : SimLine(sim), hangUpAfter_(hangUpAfter) {}
  void Write(uint8_t byte) override {
    SimLine::Write(byte);
    if (hangUpAfter_ && Received().size() == hangUpAfter_) SetCarrier(false);
  }

 private:
  size_t hangUpAfter_;
};

struct Visit {
  int code = -1;
  double minutes = 0;  // from the door's start to its end, on the simulated clock
  std::string sent;    // everything the door sent the caller
  std::string board;
  int promptsSeen = 0;
  double drainedAt = 0;  // minutes: when the door had taken the last byte the caller sent
};

// A remote visit; `actions[p]` replaces the polite answer at prompt p.
Visit RunVisit(std::vector<Action> actions, size_t hangUpAfter = 0, int rate = 2400) {
  actions.resize(kPromptCount);
  SimMachine m;
  ScratchDir dir;
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  dir.Write("DOOR.SYS", DoorSys(rate));
  dir.Write("Skrib.dat", Entries(3));
  dir.Write("title.asc", "THE SKRIB\r\n" + std::string(30, '=') + "\r\n");
  dir.Write("title.ans", "\x1b[2J\x1b[1;33mTHE SKRIB\r\n");
  m.SetParams({"door.cfg"});
  DroppingLine line(m.sim, hangUpAfter);
  host::AttachLine(1, &line);

  Visit v;
  const int64_t start = m.sim.Now();
  size_t scanned = 0;
  // The caller looks at its screen every 100 ms of the simulated clock.
  std::function<void()> look = [&] {
    if (line.PendingToDoor() > 0) v.drainedAt = static_cast<double>(m.sim.Now() - start) / host::Seconds(60);
    if (v.promptsSeen < kPromptCount) {
      const size_t at = line.Received().find(kPromptText[v.promptsSeen], scanned);
      if (at != std::string::npos) {
        scanned = at + 1;
        const Prompt p = static_cast<Prompt>(v.promptsSeen++);
        if (actions[p])
          actions[p](line, m.sim);
        else
          Answer(line, p);
      }
    }
    m.sim.At(m.sim.Now() + host::Millis(100), look);
  };
  m.sim.At(m.sim.Now() + host::Millis(100), look);
  v.code = m.Run([] {
    DoorStartUp();
    SkribMain();
  });
  host::AttachLine(1, nullptr);
  v.minutes = static_cast<double>(m.sim.Now() - start) / host::Seconds(60);
  v.sent = line.Received();
  v.board = dir.Read("Skrib.dat");
  return v;
}

// The board as stored: the three old entries untouched, then at most one new entry by
// this caller whose text holds no control bytes and at most 79 characters.
void ExpectWellFormedBoard(const std::string& board, bool mayHaveNew) {
  const std::string old = Entries(3);
  ASSERT_EQ(board.compare(0, old.size(), old), 0) << "old entries changed:\n" << board;
  const std::string rest = board.substr(old.size());
  if (rest.empty()) return;
  EXPECT_TRUE(mayHaveNew) << "an entry was saved: " << rest;
  const size_t cr = rest.find("\r\n");
  ASSERT_NE(cr, std::string::npos);
  const std::string text = rest.substr(0, cr);
  EXPECT_EQ(rest.substr(cr + 2), "Ann Example\r\n");
  EXPECT_LE(text.size(), 79u);
  for (char c : text) EXPECT_TRUE(static_cast<uint8_t>(c) >= 32 && c != 127) << "control byte in the text";
}

// The last of the door's own ending texts that reached the caller.
std::string LastEnding(const std::string& sent) {
  std::string last;
  size_t best = 0;
  for (const char* text : {kTimeExpired, kIdleExpired, kCarrierLost, kCredits}) {
    const size_t at = sent.rfind(text);
    if (at != std::string::npos && at + 1 > best) {
      best = at + 1;
      last = text;
    }
  }
  return last;
}

std::string RandomBytes(size_t n, unsigned seed, bool withoutCr) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(random());
    if (withoutCr && c == '\r') c = 'x';
  }
  return bytes;
}

TEST(HostileCaller, APoliteCallerSavesAnEntry) {
  const Visit v = RunVisit({});
  EXPECT_EQ(v.code, 0);
  EXPECT_EQ(v.promptsSeen, kPromptCount) << v.sent;
  EXPECT_EQ(v.board, Entries(3) + "hostile but polite\r\nAnn Example\r\n");
  EXPECT_EQ(LastEnding(v.sent), kCredits);
}

// A megabyte of random bytes in place of the answer at each prompt: whatever the bytes
// answer, the door ends normally. A key already waiting is returned without the time
// test, so a flood the door cannot keep up with holds it until the line gives it a
// moment's rest; from then on the limits hold again. (The simulated clock lets the door
// take about a hundred keys a second, so a megabyte lasts hours there.)
TEST(HostileCaller, AFloodOfRandomBytesAtEveryPrompt) {
  for (int p = 0; p < kPromptCount; ++p) {
    for (bool withoutCr : {false, true}) {
      SCOPED_TRACE(std::string("flood at ") + kPromptText[p] + (withoutCr ? ", no CR in it" : ""));
      const std::string flood = RandomBytes(1 << 20, 1234 + p, withoutCr);
      std::vector<Action> actions(kPromptCount);
      actions[p] = [&flood](host::SimLine& line, host::SimHost&) { line.CallerSends(flood); };
      const Visit v = RunVisit(actions, 0, 115200);
      EXPECT_EQ(v.code, 0);
      EXPECT_LE(v.minutes, std::max<double>(kMinutesAllowed, v.drainedAt) + 1.5) << "flood taken by " << v.drainedAt;
      EXPECT_NE(LastEnding(v.sent), "");
      ExpectWellFormedBoard(v.board, true);
    }
  }
}

// Bytes without Enter arriving all through the line input, one every three seconds, so
// the door never sits idle for a minute: the time limit ends it, and nothing is saved.
TEST(HostileCaller, AStreamOfBytesWithoutEnterEndsAtTheTimeLimit) {
  std::vector<Action> actions(kPromptCount);
  actions[kLine] = [](host::SimLine& line, host::SimHost& sim) {
    for (int s = 3; s <= (kMinutesAllowed + 5) * 60; s += 3) line.CallerSendsAt(sim.Now() + host::Seconds(s), "x");
  };
  const Visit v = RunVisit(actions);
  EXPECT_EQ(v.code, 0);
  EXPECT_LE(v.minutes, kMinutesAllowed + 1.5);
  EXPECT_EQ(LastEnding(v.sent), kTimeExpired);
  ExpectWellFormedBoard(v.board, false);
}

// A caller who answers the terminal probe and then goes on sending a byte every half
// second: the door stops taking the answer after a few dozen bytes, the bytes answer the
// view prompt, and the visit ends within the caller's time.
TEST(HostileCaller, AnAnswerToTheProbeThatNeverEnds) {
  SimMachine m;
  ScratchDir dir;
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  dir.Write("DOOR.SYS", DoorSys(2400));
  dir.Write("Skrib.dat", Entries(3));
  m.SetParams({"door.cfg"});
  host::SimLine line(m.sim);
  host::AttachLine(1, &line);
  const int64_t start = m.sim.Now();
  line.CallerSendsAt(start + host::Seconds(1), "\x1b[1;1R");
  for (int k = 0; k < 2 * 60 * 60; ++k) line.CallerSendsAt(start + host::Millis(1500 + 500 * k), "z");
  const int code = m.Run([] {
    DoorStartUp();
    SkribMain();
  });
  const double minutes = static_cast<double>(m.sim.Now() - start) / host::Seconds(60);
  host::AttachLine(1, nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_LE(minutes, kMinutesAllowed + 1.5);
  EXPECT_EQ(LastEnding(line.Received()), kCredits);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(3));
}

TEST(HostileCaller, AnXoffThatNoXonFollows) {
  for (int p = 0; p < kPromptCount; ++p) {
    SCOPED_TRACE(std::string("XOFF at ") + kPromptText[p]);
    std::vector<Action> actions(kPromptCount);
    actions[p] = [](host::SimLine& line, host::SimHost&) { line.CallerSends("\x13"); };
    const Visit v = RunVisit(actions);
    EXPECT_EQ(v.code, 0);
    // Three idle minutes, then the message held by the XOFF for one send budget at most.
    EXPECT_LE(v.minutes, kMinutesAllowed + 1.5);
    EXPECT_EQ(LastEnding(v.sent), kIdleExpired);
    ExpectWellFormedBoard(v.board, false);
  }
}

TEST(HostileCaller, AHangUpAtEveryPrompt) {
  for (int p = 0; p < kPromptCount; ++p) {
    SCOPED_TRACE(std::string("hang-up at ") + kPromptText[p]);
    std::vector<Action> actions(kPromptCount);
    actions[p] = [](host::SimLine& line, host::SimHost&) { line.SetCarrier(false); };
    const Visit v = RunVisit(actions);
    EXPECT_EQ(v.code, 0);
    // The carrier is watched while a key is waited for: the door ends at the hang-up.
    EXPECT_LE(v.minutes, 1.0);
    EXPECT_EQ(LastEnding(v.sent), kCarrierLost);
    ExpectWellFormedBoard(v.board, false);
  }
}

// The sysop opens a chat at a prompt and the caller answers with a flood of random
// bytes (escape sequences, tabs, backspaces and all) for the chat's screen; the sysop
// ends the chat half a minute later. The visit goes on and ends normally, and the chat
// never drew on the status rows while it ran.
TEST(HostileCaller, AFloodIntoTheChat) {
  for (int p = 0; p < kPromptCount; ++p) {
    SCOPED_TRACE(std::string("chat at ") + kPromptText[p]);
    const std::string flood = RandomBytes(64 << 10, 99 + p, false);
    bool barKept = true;
    std::vector<Action> actions(kPromptCount);
    actions[p] = [&](host::SimLine& line, host::SimHost& sim) {
      sim.PressExtended(0x44);  // F10
      line.CallerSends(flood);
      sim.At(sim.Now() + host::Seconds(20), [&barKept] {
        for (int c = 1; c <= 80; ++c) {
          const uint8_t* cell = pc::MemoryBase() + pc::Linear(pc::TextSegment(), 0) + 23 * 160 + (c - 1) * 2;
          barKept = barKept && cell[1] == 0x70 && cell[161] == 0x70;
        }
      });
      sim.TypeKeysAt(sim.Now() + host::Seconds(30), "\x1b");
      sim.At(sim.Now() + host::Seconds(31), [&line, p] { Answer(line, static_cast<Prompt>(p)); });
    };
    const Visit v = RunVisit(actions, 0, 115200);
    EXPECT_EQ(v.code, 0);
    EXPECT_LE(v.minutes, std::max<double>(kMinutesAllowed, v.drainedAt) + 1.5);
    EXPECT_NE(LastEnding(v.sent), "");
    EXPECT_TRUE(barKept) << "the chat drew over the status bar";
    ExpectWellFormedBoard(v.board, true);
  }
}

// The carrier drops after the door has sent 1, 2, ... bytes, through every screen of
// the visit up to the last byte of the credits.
TEST(HostileCaller, AHangUpAtEveryPointOfEveryScreen) {
  const Visit polite = RunVisit({});
  ASSERT_EQ(polite.code, 0);
  const size_t total = polite.sent.size();
  ASSERT_GT(total, 500u);
  const size_t saveAnswered = polite.sent.rfind(kPromptText[kSave]);
  int ended[4] = {0, 0, 0, 0};
  for (size_t k = 1; k <= total; k += (k < 64 ? 1 : 7)) {
    SCOPED_TRACE("carrier gone after byte " + std::to_string(k));
    const Visit v = RunVisit({}, k);
    ASSERT_EQ(v.code, 0);
    EXPECT_LE(v.minutes, 4.5);
    ExpectWellFormedBoard(v.board, k > saveAnswered);
    const std::string last = LastEnding(v.sent.substr(std::min(k, v.sent.size())));
    // Before the save prompt a hang-up is found at the next prompt; the visit may also
    // end quietly in the terminal probe, whose wait tests the carrier itself.
    if (last == kCarrierLost) ++ended[0];
    else if (last == kIdleExpired) ++ended[1];
    else if (last == kCredits) ++ended[2];
    else ++ended[3];
  }
  EXPECT_GT(ended[0], 0);
}

}  // namespace
