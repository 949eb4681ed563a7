// The board's flow on the simulated PC, from the local logon to the exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/skrib.h"
#include "door/state/door_state.h"
#include "door/state/startup.h"
#include "local_session.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;

// Runs the door from logon to exit on a simulated PC and compares what is left on screen, in the
// data file and in the pause total with expected values. Most tests go through Session, which
// queues the keys, runs DoorStartUp and SkribMain, and returns an Outcome. Entries builds the data
// file's bytes and Listed the matching screen rows, so both must follow the same entry layout.
// Tests that need the screen or attributes between steps drive a SimMachine themselves.
const std::string kRule(78, '\xC4');
const char kCredits[] = "Skrib board / Skrib door library / the Skrib project";
const char kRemark[] = "Your mark is on the wall. The paint is still wet, so don't lean on it!";
const char kViewPrompt[] = "Care to view The Skrib today? (Y/N)";
const char kAddPrompt[] = "Do you wish to add to the Skrib?";
const char kSavePrompt[] = "Do you wish to save this (Y/N)";
// In microseconds, the unit of delayedMicros, against which the pause totals are compared.
constexpr int64_t kTwoSeconds = 2'000'000;

// Each entry is two CRLF lines, text then name. `first` lets a test express a board that has lost
// its oldest entries: Entries(6, 2) is entries 2 to 7.
std::string Entries(int n, int first = 1) {
  std::string bytes;
  for (int i = first; i < first + n; ++i) bytes += "text " + std::to_string(i) + "\r\nname " + std::to_string(i) + "\r\n";
  return bytes;
}

// What the board shows for Entries(n): text, name and rule per entry.
std::vector<std::string> Listed(int n, int first = 1) {
  std::vector<std::string> rows;
  for (int i = first; i < first + n; ++i) {
    rows.push_back("text " + std::to_string(i));
    rows.push_back("name " + std::to_string(i));
    rows.push_back(kRule);
  }
  return rows;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Outcome {
  // Stays -1 until Run's result is stored, so an unfilled Outcome cannot pass for exit code 0.
  int code = -1;
  std::vector<std::string> window;  // the door window's rows, trailing empty rows left out
  int64_t paused = 0;               // total of the door's pauses
  std::string board;                // the data file afterwards
};

// A local logon as `name`, then the board with `keys` typed; `prepare` may add files
// or schedule events.
Outcome Session(const std::string& keys, const std::string& board = Entries(2),
                const std::function<void(SimMachine&, ScratchDir&)>& prepare = {}, const std::string& name = "Ann Example") {
  SimMachine m;
  ScratchDir dir;
  skribtest::PrepareLocalLogon(m, dir, name);
  dir.Write("title.ans", "TITLE\r\n");
  if (board != "<none>") dir.Write("Skrib.dat", board);
  m.sim.TypeKeys(keys);
  if (prepare) prepare(m, dir);
  Outcome o;
  o.code = m.Run([] {
    DoorStartUp();
    SkribMain();
  });
  // Row 24 belongs to the status bar and is left out. The screen is read after the run, so it
  // shows whatever the door left there.
  for (int r = 1; r <= 23; ++r) o.window.push_back(m.RowText(r));
  while (!o.window.empty() && o.window.back().empty()) o.window.pop_back();
  o.paused = m.sim.delayedMicros;
  o.board = dir.Exists("Skrib.dat") ? dir.Read("Skrib.dat") : "<none>";
  return o;
}

const std::vector<std::string> kTitleAndView = {"TITLE", "", "", kViewPrompt + std::string("Y"), ""};

// The first half calls the board's steps one by one, because ShowBoard clears the screen and the
// title's and prompt's text and colours must be sampled before that. The second half runs
// SkribMain as a whole.
TEST(SkribFlow, AWholeSessionFromTheLogonToTheExitCode) {
  SimMachine m;
  ScratchDir dir;
  skribtest::PrepareLocalLogon(m, dir);
  dir.Write("title.ans", "\x1B[1;33mSKRIB\r\n");
  dir.Write("Skrib.dat", Entries(7));
  m.sim.TypeKeys("y");
  std::vector<std::string> boardScreen;
  uint8_t viewPromptN = 0, textAttr = 0, nameAttr = 0, ruleAttr = 0, titleAttr = 0;
  std::string titleRow;
  const int code = m.Run([&] {
    DoorStartUp();
    LoadSettings();
    ShowTitle();
    titleRow = m.RowText(1);
    titleAttr = m.Attr(1, 1);
    AskToView();
    // Column 34 is the N of "(Y/N)" in the view prompt; the prompt is on row 4, below one title
    // row and two empty ones.
    viewPromptN = m.Attr(34, 4);
    ShowBoard();
    for (int r = 1; r <= 23; ++r) boardScreen.push_back(m.RowText(r));
    textAttr = m.Attr(1, 1);
    nameAttr = m.Attr(1, 2);
    ruleAttr = m.Attr(1, 3);
    EXPECT_EQ(EntryCount, 7);
    EXPECT_TRUE(WantsToView);
    EXPECT_EQ(DoorState.UserFirstName.str(), "Ann");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(titleRow, "SKRIB");
  // Bold (1) with yellow (33) in the title's escape sequence becomes attribute 0x0E.
  EXPECT_EQ(titleAttr, 0x0E);
  EXPECT_EQ(viewPromptN, 0x0C);
  EXPECT_EQ(std::vector<std::string>(boardScreen.begin(), boardScreen.begin() + 21), Listed(7));
  EXPECT_EQ(textAttr, 9);
  EXPECT_EQ(nameAttr, 11);
  EXPECT_EQ(ruleAttr, 13);

  // Straight through: Y, the line, Y.
  const Outcome o = Session("yyHello from Ann\ry", Entries(7));
  EXPECT_EQ(o.code, 0);
  // Seven entries plus the new one would make eight, so the oldest is dropped: entries 2 to 7
  // remain and the new one follows.
  EXPECT_EQ(o.board, Entries(6, 2) + "Hello from Ann\r\nAnn Example\r\n");
  EXPECT_EQ(o.paused, 2 * kTwoSeconds);
  const std::vector<std::string> tail = {
      kAddPrompt, "Ann grabs some spray paint... Make your mark!", "Only 1 line will be saved.", "", kRule,
      "Hello from Ann", kRule, kSavePrompt, kRemark, "", "The Skrib 5.2", kCredits};
  // The tail is cut by stepping 12 rows back from end(), which is only valid if the window has
  // that many. The 21 board rows and the 12 after them exceed the 23-row window, so the top has
  // scrolled away and only the tail is compared.
  ASSERT_GE(o.window.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(o.window.end() - static_cast<long>(tail.size()), o.window.end()), tail);
  // The row just above the add prompt is the rule closing the last listed entry.
  EXPECT_EQ(o.window[o.window.size() - tail.size() - 1], kRule);
}

// Covers each normal end, all of which show the credits. Declining the view leaves the title on
// screen; the other cases start with the listing because the board clears it first. Only the view
// prompt's row shows the answer letter; the add and save prompts stay bare.
TEST(SkribFlow, EveryWayOut) {
  const std::string board = Entries(2);
  struct Case {
    const char* name;
    std::string keys;
    std::function<void(SimMachine&, ScratchDir&)> prepare;
    std::vector<std::string> window;
    // One two-second pause when the session ends before a line is entered, two once the add prompt
    // has been accepted, whether or not the line is then saved.
    int64_t paused;
    std::string boardAfter;
  } cases[] = {
      {"view declined", "n", {},
       {"TITLE", "", "", kViewPrompt + std::string("N"), "", "", "The Skrib 5.2", kCredits}, kTwoSeconds, board},
      {"view declined with Enter", "\r", {},
       {"TITLE", "", "", kViewPrompt, "", "", "The Skrib 5.2", kCredits}, kTwoSeconds, board},  // the echoed CR
      {"security below the minimum", "y",
       [](SimMachine&, ScratchDir& d) { d.Write("skribset.cfg", "9\r\n11\r\n13\r\n10\r\ntitle.ans\r\ntitle.asc\r\n"); },
       Join({Listed(2), {"", "The Skrib 5.2", kCredits}}), kTwoSeconds, board},
      {"add declined", "yx", {}, Join({Listed(2), {kAddPrompt, "", "The Skrib 5.2", kCredits}}), kTwoSeconds, board},
      {"save declined", "yyscribble\rn", {},
       Join({Listed(2), {kAddPrompt, "Ann grabs some spray paint... Make your mark!", "Only 1 line will be saved.", "", kRule,
                         "scribble", kRule, kSavePrompt, "The Skrib 5.2", kCredits}}),
       2 * kTwoSeconds, board},
      {"entry saved", "yyscribble\ry", {},
       Join({Listed(2), {kAddPrompt, "Ann grabs some spray paint... Make your mark!", "Only 1 line will be saved.", "", kRule,
                         "scribble", kRule, kSavePrompt, kRemark, "", "The Skrib 5.2", kCredits}}),
       2 * kTwoSeconds, board + "scribble\r\nAnn Example\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Session(c.keys, board, c.prepare);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.window, c.window);
    EXPECT_EQ(o.paused, c.paused);
    EXPECT_EQ(o.board, c.boardAfter);
  }
}

// Inside any prompt the watchdogs and the sysop's quit key end the door, without credits.
TEST(SkribFlow, EndsInsideThePrompts) {
  const std::string board = Entries(2);
  // Jumps the clock 61 minutes ahead, five simulated seconds in, when the queued keys are used up
  // and the door is waiting. `m` refers to Session's machine, so the nested event may still use it
  // after this lambda has returned.
  auto timeRunsOut = [](SimMachine& m, ScratchDir&) {
    m.sim.At(m.sim.Now() + host::Seconds(5), [&m] { m.sim.SetClock(m.sim.Now() + host::Seconds(61 * 60)); });
  };
  auto pressF9 = [](SimMachine& m, ScratchDir&) {
    // 0x43 is the extended scan code of F9.
    m.sim.At(m.sim.Now() + host::Seconds(5), [&m] { m.sim.PressExtended(0x43); });
  };
  struct Case {
    const char* name;
    std::string keys;
    std::function<void(SimMachine&, ScratchDir&)> prepare;
    std::string lastRow;  // "" when the door ends without a word
    // One second when a watchdog ends the door, none when the sysop does; the two-second pauses of
    // a normal end do not occur.
    int64_t paused;
  } cases[] = {
      {"idle at the view prompt", "", {}, "Keyboard input time has expired!", 1'000'000},
      {"idle at the add prompt", "y", {}, "Keyboard input time has expired!", 1'000'000},
      {"idle in the line", "yyhalf a li", {}, "Keyboard input time has expired!", 1'000'000},
      {"idle at the save prompt", "yyline\r", {}, "Keyboard input time has expired!", 1'000'000},
      {"time used up at the view prompt", "", timeRunsOut, "Sorry, your time has expired!", 1'000'000},
      {"time used up in the line", "yyhalf", timeRunsOut, "Sorry, your time has expired!", 1'000'000},
      {"the sysop quits at the view prompt", "", pressF9, "", 0},
      {"the sysop quits at the save prompt", "yyline\r", pressF9, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Session(c.keys, board, c.prepare);
    EXPECT_EQ(o.code, 0);
    // Must be an ASSERT, since back() on an empty vector is undefined.
    ASSERT_FALSE(o.window.empty());
    if (!c.lastRow.empty()) {
      EXPECT_EQ(o.window.back(), c.lastRow);
    }
    for (const std::string& row : o.window) EXPECT_NE(row, "The Skrib 5.2");
    EXPECT_EQ(o.paused, c.paused);
    // Unchanged even where a finished line was waiting at the save prompt: nothing is written
    // before that prompt is answered.
    EXPECT_EQ(o.board, board);
  }
}

TEST(SkribFlow, EdgeCases) {
  {
    SCOPED_TRACE("no data file: an empty board, and the add prompt still follows");
    const Outcome o = Session("yyfirst!\ry", "<none>");
    ASSERT_FALSE(o.window.empty());
    // With nothing listed, the add prompt moves up to the first row.
    EXPECT_EQ(o.window.front(), kAddPrompt);
    EXPECT_EQ(o.board, "first!\r\nAnn Example\r\n");
  }
  {
    SCOPED_TRACE("Enter at once, then Y: an entry with an empty text");
    const Outcome o = Session("yy\ry");
    // The empty text is still stored as its own line, which keeps the file in text and name pairs.
    EXPECT_EQ(o.board, Entries(2) + "\r\nAnn Example\r\n");
  }
  {
    SCOPED_TRACE("a name without a blank is greeted whole");
    // No keys follow the second Y, so the door ends on the idle timeout with the greeting still in
    // the window.
    const Outcome o = Session("yy", Entries(1), {}, "Zed");
    bool greeted = false;
    for (const std::string& row : o.window) greeted |= row == "Zed grabs some spray paint... Make your mark!";
    EXPECT_TRUE(greeted);
  }
  {
    SCOPED_TRACE("six listed: seven afterwards, uncut");
    const Outcome o = Session("yymine\ry", Entries(6));
    // Seven is the most the board keeps, so this save reaches the limit without dropping an entry.
    EXPECT_EQ(o.board, Entries(6) + "mine\r\nAnn Example\r\n");
  }
  {
    SCOPED_TRACE("the typed line takes no control bytes, so all 79 places hold text");
    const Outcome o = Session("yy" + std::string("\x1B[5m") + std::string(90, 'w') + "\ry");
    // The escape byte is dropped but "[5m" is kept: 3 characters and 76 of the 90 w's fill the 79
    // places, and the other 14 are lost. Enter still ends the full line.
    EXPECT_EQ(o.board, Entries(2) + "[5m" + std::string(76, 'w') + "\r\nAnn Example\r\n");
  }
  {
    SCOPED_TRACE("the status bar shows the title from the title screen's clear on");
    SimMachine m;
    ScratchDir dir;
    skribtest::PrepareLocalLogon(m, dir);
    std::string barAtStart = "?", barAtPrompt = "?";
    // Ten seconds in, the door is waiting at the view prompt. The bar is read first, and only then
    // is "n" typed to let the session finish.
    m.sim.At(m.sim.Now() + host::Seconds(10), [&] {
      barAtPrompt = m.RowText(24);
      m.sim.TypeKeys("n");
    });
    EXPECT_EQ(m.Run([&] {
      DoorStartUp();
      barAtStart = m.RowText(24);
      SkribMain();
    }),
              0);
    EXPECT_EQ(barAtStart.find("The Skrib"), std::string::npos);
    EXPECT_NE(barAtPrompt.find("The Skrib v5.2"), std::string::npos);
  }
  {
    SCOPED_TRACE("no settings and no title files: defaults, no title");
    SimMachine m;
    ScratchDir dir;
    skribtest::PrepareLocalLogon(m, dir);
    m.sim.TypeKeys("n");
    std::string firstRow = "?";
    EXPECT_EQ(m.Run([&] {
      DoorStartUp();
      SkribMain();
      firstRow = m.RowText(1);
    }),
              0);
    EXPECT_EQ(firstRow, "");
    // Row 3 rather than 4, as no title row stands above the two empty ones.
    EXPECT_EQ(m.RowText(3), kViewPrompt + std::string("N"));
    EXPECT_EQ(SkribSettings.RuleColour, 13);
    EXPECT_EQ(DoorState.DoorTitle.str(), "The Skrib v5.2");
  }
}

}  // namespace

namespace {

// The bundled sample board: its title fits above the view prompt without scrolling, in
// colour; its entries list; a save lands in it.
TEST(SampleBoard, RunsAsShipped) {
  SimMachine m;
  ScratchDir dir;
  const std::filesystem::path sample = std::filesystem::path(SKRIB_SOURCE_DIR) / "examples" / "board";
  // Works on a copy, so the save below does not touch the bundled files. The copy goes before
  // PrepareLocalLogon because copy_file fails on an existing target, which door.cfg could
  // otherwise be.
  for (const auto& file : std::filesystem::directory_iterator(sample))
    std::filesystem::copy_file(file.path(), std::filesystem::path(dir.path()) / file.path().filename());
  skribtest::PrepareLocalLogon(m, dir);
  m.sim.TypeKeys("y");
  std::vector<std::string> titleScreen;
  uint8_t firstLetterAttr = 0;
  std::vector<SkribEntry> before;
  const int code = m.Run([&] {
    DoorStartUp();
    LoadSettings();
    ShowTitle();
    AskToView();
    for (int r = 1; r <= 23; ++r) titleScreen.push_back(m.RowText(r));
    // Takes the colour of the first full block (0xDB) on row 4; the attribute stays 0 if there is
    // none.
    for (int c = 1; c <= 80 && !firstLetterAttr; ++c)
      if (m.Char(c, 4) == 0xDB) firstLetterAttr = m.Attr(c, 4);
    // An ASSERT inside a lambda leaves only the lambda, so the checks after Run still execute.
    ASSERT_EQ(ReadBoard(before), 0);
  });
  EXPECT_EQ(code, 0);
  int promptRow = 0;
  for (int r = 0; r < 23; ++r)
    if (titleScreen[r].rfind("Care to view The Skrib today?", 0) == 0) promptRow = r + 1;
  EXPECT_EQ(promptRow, 19);  // 16 title rows, the title's empty line, the prompt's
  EXPECT_EQ(titleScreen[2], std::string(77, '\xB0'));  // the wall, no wrap
  EXPECT_EQ(firstLetterAttr, 0x0E);
  EXPECT_EQ(before.size(), 4u);

  // The first session stops after the view prompt and saves nothing, so these are the sample's own
  // bytes. With four entries, one more stays within seven, and the old content must remain as an
  // exact prefix.
  const std::string boardBefore = dir.Read("Skrib.dat");
  SimMachine m2;
  skribtest::PrepareLocalLogon(m2, dir);
  m2.sim.TypeKeys("yyTesting the sample\ry");
  EXPECT_EQ(m2.Run([] {
    DoorStartUp();
    SkribMain();
  }),
            0);
  EXPECT_EQ(dir.Read("Skrib.dat"), boardBefore + "Testing the sample\r\nAnn Example\r\n");
}

}  // namespace
