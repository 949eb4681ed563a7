// The caller's character set on the line: the probe of charset=auto and its three
// answers, the clears a UTF-8 terminal needs, the caller's typing in either character
// set, and the bytes a code page 437 caller gets, the same as without the layer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/event_log.h"
#include "app/skrib.h"
#include "board_dir.h"
#include "door/console/ansi_detect.h"
#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "door/state/startup.h"
#include "fake_terminal.h"
#include "host/lines/charset_layer.h"
#include "host/lines/line_config.h"
#include "sim_machine.h"

namespace {

using host::LineCharset;
using linetest::FakeTerminal;
using skribtest::SimMachine;
using Kind = FakeTerminal::Kind;

const char kBanner[] = "Trying 127.0.0.1...\r\nConnected to 127.0.0.1.\r\nEscape character is '^]'.\r\n";
const std::string kProbe = host::kCharsetProbe;

std::string ReadAll(host::Line& line) {
  std::string out;
  uint8_t buf[64];
  while (line.Available() > 0) out.append(reinterpret_cast<char*>(buf), line.Read(buf, sizeof buf));
  return out;
}

TEST(CharsetOption, ParsedOnEveryLine) {
  const struct {
    const char* text;
    bool valid;
    LineCharset charset;
  } cases[] = {
      {"stdio", true, LineCharset::kCp437},
      {"listen:2323,telnet,charset=auto", true, LineCharset::kAuto},
      {"fd:3,charset=utf8,telnet", true, LineCharset::kUtf8},
      {"tty:/dev/ttyS0,charset=cp437", true, LineCharset::kCp437},
      {"unix:/run/n1.sock,utf8", true, LineCharset::kUtf8},  // the short form
      {"stdio,utf8,charset=auto", true, LineCharset::kAuto},  // the last one counts
      {"stdio,charset=", false, LineCharset::kCp437},
      {"stdio,charset=latin1", false, LineCharset::kCp437},
      {"stdio,charset=AUTO", false, LineCharset::kCp437},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    host::LineConfig config;
    std::string error;
    EXPECT_EQ(host::ParseLineConfig(c.text, config, error), c.valid) << error;
    if (c.valid) {
      EXPECT_EQ(config.charset, c.charset);
    } else {
      EXPECT_EQ(error, "charset= takes auto, cp437 or utf8");
    }
  }
}

// A terminal behind the layer, the layer opened: the probe has run.
struct Opened {
  Opened(SimMachine& m, Kind kind, LineCharset charset, int64_t answerMicros = host::Millis(30)) {
    auto owned = std::make_unique<FakeTerminal>(m.sim, kind, kind == Kind::kDumb ? -1 : answerMicros);
    term = owned.get();
    term->WriteText(kBanner);
    host::TakeCharsetNotes();
    line = host::CharsetLine(std::move(owned), charset);
    const int64_t before = m.sim.Now();
    std::string error;
    EXPECT_TRUE(line->Open(m.sim, error)) << error;
    probeMicros = m.sim.Now() - before;
    notes = host::TakeCharsetNotes();
  }
  FakeTerminal* term = nullptr;
  std::unique_ptr<host::Line> line;
  int64_t probeMicros = 0;
  std::vector<std::string> notes;
};

// The door on COM1 over `line`: a clear, its own ANSI probe, a ruled line and a prompt,
// then one line read.
struct DoorPart {
  bool detected = false;
  std::string typed;
  std::string localRow1;
};
DoorPart RunDoorPart(SimMachine& m, host::Line& line, bool ansi) {
  host::AttachLine(1, &line);
  DoorPart d;
  EXPECT_EQ(m.Run([&] {
    DoorState.ComPort = 1;
    DoorState.BaudRate = 38400;
    DoorState.AnsiGraphics = ansi;
    DoorState.MinutesAllowed = 60;
    const ClockTimeOfDay now = ClockTime();
    DoorState.LogonTime = {now.Hour, now.Minute, now.Second};
    OpenPort(1);
    SetPortParameters(38400, 8, 0, 1);
    ConsoleWindow(1, 1, 80, 23);
    DoorClearScreen();
    d.detected = DetectAnsi();
    DoorWrite("\xC4\xC4\xC4 Type:");
    d.typed = DoorReadLine(79);
  }),
            0);
  d.localRow1 = m.RowText(1);
  host::AttachLine(1, nullptr);
  return d;
}

TEST(CharsetProbe, ThreeAnswers) {
  const struct {
    const char* what;
    Kind kind;
    std::string note;
    bool detected;    // the door's own ANSI probe, afterwards
    std::string row;  // the caller's top row at the end, in the terminal's bytes
  } cases[] = {
      {"a UTF-8 terminal", Kind::kUtf8, "charset utf8: the terminal answered the probe at column 2", true,
       "\u2500\u2500\u2500 Type:ok"},
      {"a code page 437 terminal", Kind::kCp437, "charset cp437: the terminal answered the probe at column 3", true,
       "\xC4\xC4\xC4 Type:ok"},
      {"a terminal that does not answer", Kind::kDumb, "charset cp437: no answer to the probe within a second", false,
       "\xC4\xC4\xC4 Type:ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimMachine m;
    Opened o(m, c.kind, LineCharset::kAuto);
    EXPECT_EQ(o.notes, std::vector<std::string>{c.note});
    if (c.kind == Kind::kDumb) {
      EXPECT_GE(o.probeMicros, host::Seconds(1));
      EXPECT_LT(o.probeMicros, host::Seconds(1.2));
    } else {
      EXPECT_LT(o.probeMicros, host::Millis(200));
    }
    // Nothing of the probe on the caller's screen: the banner as it was, the cursor back
    // at the start of the empty row below it ...
    const std::vector<std::string> rows = o.term->Rows();
    EXPECT_EQ(rows[0], "Trying 127.0.0.1...");
    EXPECT_EQ(rows[2], "Escape character is '^]'.");
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(o.term->cursorRow(), 3);
    EXPECT_EQ(o.term->cursorColumn(), 0);
    // ... and nothing of the answer in the door's input, not even a second later.
    EXPECT_EQ(o.line->Available(), 0u);
    m.sim.Advance(host::Seconds(2));
    EXPECT_EQ(o.line->Available(), 0u);

    o.term->When("Type:", "ok\r");
    const DoorPart d = RunDoorPart(m, *o.line, c.kind != Kind::kDumb);
    EXPECT_EQ(d.detected, c.detected);
    EXPECT_EQ(d.typed, "ok");
    EXPECT_EQ(d.localRow1, "\xC4\xC4\xC4 Type:ok");
    // The clear took the banner away and the text starts top left, on every kind.
    const std::vector<std::string> after = o.term->Rows();
    EXPECT_EQ(after[0], c.row);
    for (size_t r = 1; r < after.size(); ++r) EXPECT_EQ(after[r], "") << "row " << r;
  }
}

TEST(CharsetProbe, ALateAnswerIsTakenOutToo) {
  for (Kind kind : {Kind::kUtf8, Kind::kCp437}) {
    SCOPED_TRACE(kind == Kind::kUtf8 ? "UTF-8" : "cp437");
    SimMachine m;
    Opened o(m, kind, LineCharset::kAuto, host::Seconds(1.5));
    EXPECT_EQ(o.notes, std::vector<std::string>{"charset cp437: no answer to the probe within a second"});
    m.sim.Advance(host::Seconds(1));  // the answer comes now
    EXPECT_EQ(ReadAll(*o.line), "");
    // The door's probe gets its own answer, and the caller's line is clean.
    o.term->When("Type:", "ok\r");
    const DoorPart d = RunDoorPart(m, *o.line, true);
    EXPECT_TRUE(d.detected);
    EXPECT_EQ(d.typed, "ok");
    EXPECT_EQ(o.term->answers(), 2);
  }
}

TEST(CharsetProbe, WhileAnAnswerMayComeTheCallersKeysStillArrive) {
  SimMachine m;
  Opened o(m, Kind::kDumb, LineCharset::kAuto);
  // Keys that are no answer pass at once; an Esc key waits only a moment for the rest.
  o.term->Type("y");
  EXPECT_EQ(ReadAll(*o.line), "y");
  o.term->Type("\x1B");
  EXPECT_EQ(ReadAll(*o.line), "");
  m.sim.Advance(host::Millis(300));
  EXPECT_EQ(ReadAll(*o.line), "\x1B");
  // What looks like the start of an answer and then is none goes on as it came.
  o.term->Type("\x1B[12;x\x1B[A\x1B[3");
  EXPECT_EQ(ReadAll(*o.line), "\x1B[12;x\x1B[A");
  m.sim.Advance(host::Millis(300));
  EXPECT_EQ(ReadAll(*o.line), "\x1B[3");
  // Long after the probe a report is the door's own business.
  m.sim.Advance(host::Seconds(40));
  o.term->Type("\x1B[3;1R");
  EXPECT_EQ(ReadAll(*o.line), "\x1B[3;1R");
}

TEST(CharsetProbe, OnlyAutoProbes) {
  for (LineCharset charset : {LineCharset::kCp437, LineCharset::kUtf8}) {
    SimMachine m;
    Opened o(m, Kind::kUtf8, charset);
    EXPECT_EQ(o.term->received(), "");
    EXPECT_EQ(o.probeMicros, 0);
    EXPECT_EQ(o.notes, charset == LineCharset::kUtf8 ? std::vector<std::string>{"charset utf8 (the line's setting)"}
                                                    : std::vector<std::string>{});
  }
}

// What the door writes, in the chunks it writes them, and what reaches the terminal.
TEST(CharsetOutput, ClearsOnUtf8LinesOnly) {
  const struct {
    const char* what;
    std::vector<std::string> writes;
    std::string utf8;
  } cases[] = {
      {"ESC[2J gets the home a BBS terminal implies", {"a\x1B[2Jb"}, "a\x1B[2J\x1B[Hb"},
      {"... also when split across writes", {"\x1B[", "2", "J"}, "\x1B[2J\x1B[H"},
      {"a form feed clears and homes", {"\f"}, "\x1B[2J\x1B[H"},
      {"other sequences pass", {"\x1B[0;1;33m\x1B[23;1H\x1B[J\x1B[22J\x1B[K"}, "\x1B[0;1;33m\x1B[23;1H\x1B[J\x1B[22J\x1B[K"},
      {"an escape that restarts", {"\x1B\x1B[2J"}, "\x1B\x1B[2J\x1B[H"},
      {"glyphs as UTF-8, controls as they are", {"\xC4\xFE\r\n\b\a"}, "\u2500\u25A0\r\n\b\a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string door;
    for (const std::string& w : c.writes) door += w;
    const struct {
      Kind kind;
      LineCharset charset;
      bool utf8;
    } lines[] = {
        {Kind::kUtf8, LineCharset::kUtf8, true},
        {Kind::kUtf8, LineCharset::kAuto, true},
        {Kind::kCp437, LineCharset::kCp437, false},
        {Kind::kCp437, LineCharset::kAuto, false},
        {Kind::kDumb, LineCharset::kAuto, false},
    };
    for (const auto& l : lines) {
      SimMachine m;
      Opened o(m, l.kind, l.charset);
      const std::string before = o.term->received();
      for (const std::string& w : c.writes) {
        host::Line& sender = o.line->Sender();
        sender.WriteBytes(reinterpret_cast<const uint8_t*>(w.data()), w.size());
      }
      EXPECT_EQ(o.term->received().substr(before.size()), l.utf8 ? c.utf8 : door)
          << static_cast<int>(l.charset) << " " << static_cast<int>(l.kind);
    }
  }
}

// Both kinds of caller type correctly through one door entry: a well-formed UTF-8
// sequence is its code page 437 character, every other byte code page 437.
TEST(CharsetInput, EitherKindOfTypingOnAutoAndUtf8Lines) {
  const std::string typed = "Gr\xC3\xBC\xC3\x9F" "e \x8E\x99 \xE2\x94\x80\xC4 \xE2\x82\xAC";  // "Grüße", cp437 "ÄÖ", "─", cp437 "─", "€"
  const std::string cp437 = "Gr\x81\xE1" "e \x8E\x99 \xC4\xC4 ?";
  const struct {
    Kind kind;
    LineCharset charset;
    std::string want;
  } cases[] = {
      {Kind::kUtf8, LineCharset::kUtf8, cp437},   {Kind::kUtf8, LineCharset::kAuto, cp437},
      {Kind::kCp437, LineCharset::kAuto, cp437},  {Kind::kDumb, LineCharset::kAuto, cp437},
      {Kind::kCp437, LineCharset::kCp437, typed},  // as it came
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.charset) * 10 + static_cast<int>(c.kind));
    SimMachine m;
    Opened o(m, c.kind, c.charset);
    m.sim.Advance(host::Seconds(40));  // past any late answer
    o.term->Type(typed);
    EXPECT_EQ(ReadAll(*o.line), c.want);
    if (c.charset == LineCharset::kCp437) continue;
    // A code page 437 letter that is a UTF-8 lead byte waits a moment for a follower.
    o.term->Type("\xC3");
    EXPECT_EQ(ReadAll(*o.line), "");
    m.sim.Advance(host::Millis(300));
    EXPECT_EQ(ReadAll(*o.line), "\xC3");
  }
}

// A lead byte that breaks a held one starts its own wait: the rest of its character,
// coming within the moment, still joins it, however long the broken one was held.
TEST(CharsetInput, ALeadByteAfterABrokenOneWaitsItsOwnMoment) {
  for (LineCharset charset : {LineCharset::kUtf8, LineCharset::kAuto}) {
    SCOPED_TRACE(static_cast<int>(charset));
    SimMachine m;
    Opened o(m, Kind::kUtf8, charset);
    m.sim.Advance(host::Seconds(40));  // past any late answer
    o.term->Type("\xC3");              // a cp437 letter, or the start of a character
    EXPECT_EQ(ReadAll(*o.line), "");     // held
    m.sim.Advance(host::Millis(200));
    o.term->Type("\xC3");  // breaks the first, starts a character of its own
    EXPECT_EQ(ReadAll(*o.line), "\xC3");
    m.sim.Advance(host::Millis(100));  // 300 ms after the first, 100 after this one
    EXPECT_EQ(ReadAll(*o.line), "");
    o.term->Type("\xA4");
    EXPECT_EQ(ReadAll(*o.line), "\x84");  // "ä"
  }
}

// A whole visit of the sample board: Y, Y, a line with two Backspaces (DEL), Y.
struct Visit {
  std::string received;
  std::vector<std::vector<std::string>> snapshots;  // at each prompt
  std::string board;
};
Visit VisitTheBoard(Kind kind, const LineCharset* charset) {
  SimMachine m;
  linetest::BoardDir b;
  m.SetParams({"door.cfg"});
  auto owned = std::make_unique<FakeTerminal>(m.sim, kind);
  FakeTerminal* term = owned.get();
  term->WriteText(kBanner);
  term->When("Care to view The Skrib today? (Y/", "y");
  term->When("Do you wish to add to the Skrib? ", "y");
  term->When("Only 1 line will be saved.", "typo\x7F\x7F" "ed\r");
  term->When("Do you wish to save this (Y/", "y");
  std::unique_ptr<host::Line> line = std::move(owned);
  if (charset) {
    line = host::CharsetLine(std::move(line), *charset);
    std::string error;
    EXPECT_TRUE(line->Open(m.sim, error));
  }
  host::AttachLine(1, line.get());
  EXPECT_EQ(m.Run([] {
    DoorStartUp();
    SkribMain();
  }),
            0);
  host::AttachLine(1, nullptr);
  return {term->received(), term->snapshots(), b.dir.Read("Skrib.dat")};
}

TEST(CharsetSession, CodePage437CallersGetTheBytesOfToday) {
  const Visit today = VisitTheBoard(Kind::kCp437, nullptr);
  ASSERT_EQ(today.snapshots.size(), 4u);
  EXPECT_NE(today.board.find("tyed\r\nAnn Example\r\n"), std::string::npos);  // DEL erased
  const LineCharset cp437 = LineCharset::kCp437, autoSet = LineCharset::kAuto;
  EXPECT_EQ(VisitTheBoard(Kind::kCp437, &cp437).received, today.received);
  EXPECT_EQ(VisitTheBoard(Kind::kCp437, &autoSet).received, kProbe + host::kCharsetEraseAnswered + today.received);
}

TEST(CharsetSession, AUtf8TerminalShowsTheGlyphsWhereTheyBelong) {
  const LineCharset autoSet = LineCharset::kAuto;
  const Visit v = VisitTheBoard(Kind::kUtf8, &autoSet);
  ASSERT_EQ(v.snapshots.size(), 4u);
  EXPECT_NE(v.board.find("tyed\r\nAnn Example\r\n"), std::string::npos);
  EXPECT_EQ(v.received.find('\xC4'), std::string::npos);  // no raw code page 437 byte
  // The title at the view prompt: its blocks drawn, from the top row, the banner gone.
  const std::vector<std::string>& title = v.snapshots[0];
  std::string all;
  for (const std::string& row : title) all += row + "\n";
  EXPECT_EQ(all.find("Trying"), std::string::npos);
  for (const char* glyph : {"\u2591", "\u2580", "\u2588"}) EXPECT_NE(all.find(glyph), std::string::npos) << glyph;
  EXPECT_NE(title[0], "");
  // The board at the add prompt: its first entry on the top row, its ruled lines whole.
  const std::vector<std::string>& board = v.snapshots[1];
  EXPECT_EQ(board[0], "Welcome to the wall. Be kind, be brief, be colourful.");
  std::string rule;
  for (int i = 0; i < 78; ++i) rule += "\u2500";
  EXPECT_EQ(board[2], rule);
  // The colour codes of the sample board take no room.
  bool coloured = false;
  for (const std::string& row : board) coloured |= row == "Who left the cap off the yellow can? Red is running low too.";
  EXPECT_TRUE(coloured);
}

TEST(CharsetProbe, TheAnswerIsNotedInTheLog) {
  SimMachine m;
  skribtest::ScratchDir dir;
  std::string error;
  ASSERT_TRUE(OpenEventLog(dir.path() + "/skrib.log", error)) << error;
  host::TakeCharsetNotes();
  auto line = host::CharsetLine(std::make_unique<FakeTerminal>(m.sim, Kind::kUtf8), LineCharset::kAuto);
  ASSERT_TRUE(line->Open(m.sim, error));
  LogCallStart();
  LogCallStart();  // a note is written once
  CloseEventLog();
  const std::string log = dir.Read("skrib.log");
  const std::string note = "charset utf8: the terminal answered the probe at column 2\n";
  ASSERT_NE(log.find(note), std::string::npos) << log;
  EXPECT_EQ(log.find(note), log.rfind(note));
  EXPECT_LT(log.find("start caller"), log.find(note));
}

}  // namespace
