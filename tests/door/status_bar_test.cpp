// Time accounting and the sysop's status bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/platform/console.h"
#include "door/state/door_state.h"
#include "door/sysop/status_bar.h"
#include "pc/bios.h"
#include "pc/entry.h"
#include "pc/memory.h"
#include "pc/regs.h"
#include "sim_machine.h"

namespace {

using skribtest::SimMachine;

// Checks the minutes-on and minutes-left figures, then the two-row bar that DrawStatusBar puts on
// rows 24 and 25 from DoorState, by reading cells back from a simulated screen. A test builds its
// SimMachine first, then StartedAt sets clock and logon to the same moment, so time on begins at
// 0, and limits the window to rows 1 to 23, above the bar. After that the test changes DoorState
// or the clock, draws, and compares text, colours and cursor. The longest test plays one script on
// two machines, once with the shown bar forgotten before each draw, and expects equal snapshots
// after every step.
void StartedAt(SimMachine& m, int h, int mi, int s) {
  m.sim.SetClock(host::ClockAt(h, mi, s));
  DoorState.LogonTime = {static_cast<int16_t>(h), static_cast<int16_t>(mi), static_cast<int16_t>(s)};
  ConsoleAttribute = 7;
  ConsoleClearWindow();
  ConsoleWindow(1, 1, 80, 23);
}

// Asks the BIOS through interrupt 10h, function 03h, which returns the start scan line in CH and
// the end line in CL. This is the shape in force, not the copy the door keeps in SavedCursorShape.
uint16_t CursorShape() {
  pc::Regs r;
  r.set_ah(0x03);
  pc::Intr(0x10, r);
  return r.cx;
}

// Goes straight to the BIOS, function 01h, so SavedCursorShape does not learn of the change. That
// lets a test act as another program changing the cursor.
void SetCursorShape(uint16_t shape) {
  pc::Regs r;
  r.set_ah(0x01);
  r.cx = shape;
  pc::Intr(0x10, r);
}

// Columns count from 1 as on the screen, so column 34 is index 33 of the row. A length that runs
// past the end of the row is cut there.
std::string At(SimMachine& m, int column, int row, size_t length) {
  return m.Row(row).substr(static_cast<size_t>(column - 1), length);
}

// The logon is at 23:50:00, and a clock earlier than that counts as the next day: 00:05:30 is 930
// seconds on, so 15 whole minutes. The last case is one second short of a full day, 86399 seconds,
// which gives 1439 and not -1.
TEST(TimeAccounting, MinutesOnAcrossMidnight) {
  const struct {
    int h, m, s;
    int16_t timeOn;
  } cases[] = {
      {23, 50, 0, 0}, {23, 50, 59, 0}, {23, 51, 0, 1}, {23, 59, 59, 9}, {0, 0, 0, 10}, {0, 5, 30, 15}, {23, 49, 59, 1439},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << ":" << c.m << ":" << c.s);
    SimMachine m;
    DoorState.LogonTime = {23, 50, 0};
    DoorState.MinutesAllowed = 60;
    m.sim.SetClock(host::ClockAt(c.h, c.m, c.s));
    EXPECT_EQ(TimeOn(), c.timeOn);
    // Time left is not held at zero: after 1439 minutes of the 60 allowed it is -1379.
    EXPECT_EQ(TimeLeft(), 60 - c.timeOn);
  }
}

// The clock stays at 61 minutes on while the allowance moves from 60 to 65, so the answer must go
// from -1 to 4 without a draw or a tick in between.
TEST(TimeAccounting, TimeLeftFollowsTheAllowanceAtOnce) {
  SimMachine m;
  StartedAt(m, 10, 0, 0);
  m.sim.SetClock(host::ClockAt(11, 1, 0));
  DoorState.MinutesAllowed = 60;
  EXPECT_EQ(TimeLeft(), -1);
  DoorState.MinutesAllowed = 65;
  EXPECT_EQ(TimeLeft(), 4);
}

TEST(StatusBar, CallerPageHasEveryTextInItsPlace) {
  SimMachine m;
  StartedAt(m, 10, 0, 0);
  DoorState.UserName = "Jo Caller";
  DoorState.DoorTitle = "Skrib - Board";  // 13 characters: starts at column 34
  DoorState.SecurityLevel = 110;
  DoorState.BaudRate = 2400;
  DoorState.MinutesAllowed = 45;
  m.sim.SetClock(host::ClockAt(10, 7, 30));
  DrawStatusBar(true);
  // The pieces add up to 80 cells: 10 for the name with its leading blank, 23 blanks, 13 for the
  // title, 19 blanks, 14 for the time from column 66, and one blank at column 80.
  const std::string row24 = std::string(" Jo Caller") + std::string(23, ' ') + "Skrib - Board" + std::string(19, ' ') +
                            "Time On  :   7" + " ";
  // At 10:07:30 the half minute is dropped, so 7 minutes are on and 45 - 7 = 38 are left, set in a
  // field three wide.
  const std::string row25 = std::string(" Security Level: 110") + std::string(12, ' ') + "[HOME] For Help" +
                            std::string(4, ' ') + "(2400)" + std::string(8, ' ') + "Time Left : 38" + " ";
  EXPECT_EQ(m.Row(24), row24);
  EXPECT_EQ(m.Row(25), row25);
  // The gaps between the texts must carry the bar's colour too, so the attribute is checked in all
  // 80 columns and not just under letters.
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(m.Attr(column, 24), 0x70);
    EXPECT_EQ(m.Attr(column, 25), 0x70);
  }
}

// The caller's page is drawn first so that there are old texts to remove. With clearing, none of
// them may remain between the help keys.
TEST(StatusBar, HelpPageDrawnWithClearing) {
  SimMachine m;
  StartedAt(m, 10, 0, 0);
  DoorState.UserName = "Jo Caller";
  DrawStatusBar(true);
  StatusHelpPage = true;
  DrawStatusBar(true);
  const std::string row24 = std::string(" [F6] Take 5 Minutes") + std::string(9, ' ') + "[ALT]+[D] Drop To DOS" +
                            std::string(14, ' ') + "[F9] Quit Door" + std::string(2, ' ');
  const std::string row25 = std::string(" [F7] Give 5 Minutes") + std::string(9, ' ') + "[F10] Chat Mode" +
                            std::string(20, ' ') + "[ESC] End Chat";
  EXPECT_EQ(m.Row(24), row24);
  // RowText drops trailing blanks and the last key ends at column 78, so the attribute at column
  // 80 is what shows that the fill reached the edge.
  EXPECT_EQ(m.RowText(25), row25);
  EXPECT_EQ(m.Attr(80, 25), 0x70);
}

// Without clearing, only the cells under new text change. The help keys start a little to the left
// of the caller's texts, at column 65 against 66 and at column 30 against 33, so their first
// characters stay visible.
TEST(StatusBar, WithoutClearingOldTextsShowThrough) {
  SimMachine m;
  StartedAt(m, 10, 0, 0);
  StatusHelpPage = true;
  DrawStatusBar(true);
  StatusHelpPage = false;
  DrawStatusBar(false);
  EXPECT_EQ(m.Char(65, 24), '[');               // "[F9] Quit Door" under "Time On"
  EXPECT_EQ(At(m, 66, 24, 11), "Time On  : ");
  EXPECT_EQ(At(m, 30, 25, 3), "[F1");           // "[F10] Chat Mode" under "[HOME] For Help"
  EXPECT_EQ(At(m, 33, 25, 15), "[HOME] For Help");
}

// A title starts at column 40 minus half its length, rounded down: 13 characters give 40 - 6 = 34,
// and both 2 and 3 characters give 39. The rate text follows the same rule around column 55, so
// the 8 characters of (115200) start at 51. A rate of 0 is shown as LOCAL.
TEST(StatusBar, CentredTitleAndRateTexts) {
  const struct {
    const char* title;
    int titleColumn;
  } titles[] = {{"Skrib - Board", 34}, {"ab", 39}, {"abc", 39}, {"x", 40}};
  for (const auto& t : titles) {
    SCOPED_TRACE(t.title);
    SimMachine m;
    StartedAt(m, 10, 0, 0);
    DoorState.DoorTitle = t.title;
    DrawStatusBar(true);
    const std::string title = t.title;
    EXPECT_EQ(At(m, t.titleColumn, 24, title.size()), title);
    // The blank just before the title rules out a text that begins one column too early.
    EXPECT_EQ(m.Char(t.titleColumn - 1, 24), ' ');
  }
  const struct {
    int32_t rate;
    const char* text;
    int column;
  } rates[] = {{0, "(LOCAL)", 52}, {2400, "(2400)", 52}, {300, "(300)", 53}, {115200, "(115200)", 51}, {19200, "(19200)", 52}};
  for (const auto& r : rates) {
    SCOPED_TRACE(r.text);
    SimMachine m;
    StartedAt(m, 10, 0, 0);
    DoorState.BaudRate = r.rate;
    DrawStatusBar(true);
    const std::string text = r.text;
    EXPECT_EQ(At(m, r.column, 25, text.size()), text);
    EXPECT_EQ(m.Char(r.column - 1, 25), ' ');
  }
}

// An empty name still writes one blank, while an empty title writes nothing. Drawing without
// clearing over a row of # marks tells the two apart.
TEST(StatusBar, EmptyNameAndTitle) {
  SimMachine m;
  StartedAt(m, 10, 0, 0);
  // Something under the bar shows where nothing is written.
  ConsoleWindow(1, 24, 80, 25);
  // The window has two rows, so after 80 characters the cursor can go on to row 25 and the marks
  // on row 24 are not scrolled away.
  ConsoleWrite(std::string(80, '#'));
  ConsoleWindow(1, 1, 80, 23);
  DrawStatusBar(false);
  EXPECT_EQ(At(m, 1, 24, 3), "# #");  // one space at column 2
  EXPECT_EQ(At(m, 38, 24, 5), "#####");
}

// The number has three places and grows to the right when it needs more. With 160 minutes on, 60 -
// 160 = -100 takes four, so the 15 characters from column 66 end exactly in the last cell of the
// screen.
TEST(StatusBar, NumbersRightAlignedOrWrittenInFull) {
  const struct {
    int16_t allowed;
    int minutesOn;
    const char* timeOn;
    const char* timeLeft;
  } cases[] = {
      {60, 61, "Time On  :  61", "Time Left : -1"},
      {60, 0, "Time On  :   0", "Time Left : 60"},
      {999, 0, "Time On  :   0", "Time Left :999"},
      {60, 160, "Time On  : 160", "Time Left :-100"},  // to column 80: the bar must not scroll
      {1440, 0, "Time On  :   0", "Time Left :1440"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeLeft);
    SimMachine m;
    StartedAt(m, 10, 0, 0);
    DoorState.MinutesAllowed = c.allowed;
    m.sim.SetClock(host::ClockAt(10, 0, 0) + host::Seconds(60.0 * c.minutesOn));
    DrawStatusBar(true);
    // Index 65 is column 66, where both time texts begin.
    EXPECT_EQ(m.RowText(24).substr(65), c.timeOn);
    EXPECT_EQ(m.RowText(25).substr(65), c.timeLeft);
  }
}

// A text too long for its place must neither wrap to the next row nor push the time texts from
// column 66. Time left with 32767 needs 16 characters but only 15 cells remain, so the last digit
// is lost.
TEST(StatusBar, OverlongTextsStayOnTheirRow) {
  SimMachine m;
  StartedAt(m, 10, 0, 0);
  DoorState.UserName = std::string(100, 'N');
  DoorState.SecurityLevel = 5;
  DoorState.MinutesAllowed = 32767;
  DrawStatusBar(true);
  EXPECT_EQ(m.Row(24).substr(0, 20), " " + std::string(19, 'N'));
  EXPECT_EQ(At(m, 66, 24, 14), "Time On  :   0");
  EXPECT_EQ(m.Row(25).substr(0, 18), " Security Level: 5");
  EXPECT_EQ(At(m, 66, 25, 15), "Time Left :3276");  // cut at the bar's edge
  EXPECT_EQ(m.Attr(80, 25), 0x70);
}

// Drawing needs its own position, colour and window, so the caller's must be back afterwards, or
// the door's next write would land in the wrong place or colour. Both ways of drawing are tried in
// turn.
TEST(StatusBar, RefreshLeavesCursorAttributeAndWindowAsTheyWere) {
  SimMachine m;
  StartedAt(m, 10, 0, 0);
  SetCursorShape(0x0607);
  ConsoleMoveCursor(17, 9);
  ConsoleAttribute = 0x9E;
  for (const bool clear : {true, false}) {
    DrawStatusBar(clear);
    EXPECT_EQ(ConsoleCursorColumn(), 17);
    EXPECT_EQ(ConsoleCursorRow(), 9);
    EXPECT_EQ(ConsoleAttribute, 0x9E);
    const ConsoleWindowRect w = ConsoleCurrentWindow();
    EXPECT_EQ(w.left, 1);
    EXPECT_EQ(w.top, 1);
    EXPECT_EQ(w.right, 80);
    EXPECT_EQ(w.bottom, 23);
    EXPECT_EQ(CursorShape(), 0x0607);
  }
  // Whatever window was set before, the door window comes back.
  ConsoleWindow(1, 1, 80, 25);
  // The window is set to the door's fixed 23 rows and not put back to what it was: 25 rows before
  // the draw become 23 after it.
  DrawStatusBar(false);
  EXPECT_EQ(ConsoleCurrentWindow().bottom, 23);
}

// A disabled bar returns before any side effect, so even the window keeps its 25 rows, which an
// enabled draw would have cut to 23.
TEST(StatusBar, DisabledDrawsNothingAndLeavesTheCursorShapeAlone) {
  SimMachine m;
  StartedAt(m, 10, 0, 0);
  ConsoleWindow(1, 1, 80, 25);
  ConsoleMoveCursor(5, 5);
  StatusBarEnabled = false;
  DrawStatusBar(true);
  EXPECT_EQ(m.RowText(24), "");
  EXPECT_EQ(m.Attr(1, 24), 0x07);
  EXPECT_EQ(ConsoleCurrentWindow().bottom, 25);
  EXPECT_EQ(ConsoleCursorColumn(), 5);
  // 0xFFFF stands for a shape not read yet. Hiding or showing the cursor during the draw would
  // have replaced it.
  EXPECT_EQ(SavedCursorShape, 0xFFFF);
}

TEST(CursorShape, HiddenAndShownWithTheShapeReadOnce) {
  SimMachine m;
  SetCursorShape(0x0607);
  HideCursor();
  EXPECT_EQ(SavedCursorShape, 0x0607);
  // Bit 5 of the start line, 0x20 in the high byte, is how the BIOS is told to show no cursor.
  EXPECT_EQ(CursorShape(), 0x2000);
  ShowCursor();
  EXPECT_EQ(CursorShape(), 0x0607);
  // A later change by someone else is not seen: the shape was read once.
  SetCursorShape(0x0007);
  HideCursor();
  ShowCursor();
  EXPECT_EQ(CursorShape(), 0x0607);
}

// With no earlier HideCursor there is no saved shape, so ShowCursor has to read the current one
// before it sets it again.
TEST(CursorShape, ShowFirstAlsoReadsTheShape) {
  SimMachine m;
  SetCursorShape(0x0B0C);
  ShowCursor();
  EXPECT_EQ(SavedCursorShape, 0x0B0C);
  EXPECT_EQ(CursorShape(), 0x0B0C);
}

// A refresh that finds the bar's cells as it left them, for the same fields, writes nothing;
// everything anyone could see after each step (both text pages, the cursor, its shape, the
// window, the attribute, the beeps, the machine's look countdown) equals what a bar that
// draws every time leaves.
struct Observed {
  std::string colour, mono;
  uint16_t cursor = 0, shape = 0;
  int window[4] = {};
  uint8_t attribute = 0;
  int beeps = 0;
  int32_t entriesBeforeLook = 0;
  // A field added to Observed must be compared here as well, or a difference in it passes
  // unnoticed.
  bool operator==(const Observed& o) const {
    return colour == o.colour && mono == o.mono && cursor == o.cursor && shape == o.shape &&
           std::equal(window, window + 4, o.window) && attribute == o.attribute && beeps == o.beeps &&
           entriesBeforeLook == o.entriesBeforeLook;
  }
};

// A text page is 80 by 25 cells of two bytes, character then attribute, hence 4000 bytes. Both
// pages are copied whichever one is in use, so a write to the wrong page also shows up.
Observed Observe(SimMachine& m) {
  Observed o;
  const uint8_t* base = pc::MemoryBase();
  o.colour.assign(reinterpret_cast<const char*>(base + pc::Linear(pc::kColourTextSegment, 0)), 4000);
  o.mono.assign(reinterpret_cast<const char*>(base + pc::Linear(pc::kMonoTextSegment, 0)), 4000);
  o.cursor = pc::PeekW(pc::kBiosDataSegment, pc::kBdaCursorPos);
  o.shape = pc::PeekW(pc::kBiosDataSegment, pc::kBdaCursorShape);
  const ConsoleWindowRect w = ConsoleCurrentWindow();
  o.window[0] = w.left;
  o.window[1] = w.top;
  o.window[2] = w.right;
  o.window[3] = w.bottom;
  o.attribute = ConsoleAttribute;
  o.beeps = m.sim.beeps;
  o.entriesBeforeLook = pc::detail::entriesBeforeLook;
  return o;
}

// Writes on the full screen, as a shell or a full-screen program would.
void OnTheWholeScreen(int column, int row, std::string_view text) {
  // Rows 24 and 25 lie outside the door's window, so the window has to be opened to the full
  // screen before the cursor can go there.
  ConsoleWindow(1, 1, 80, 25);
  ConsoleMoveCursor(column, row);
  ConsoleWrite(text);
  ConsoleWindow(1, 1, 80, 23);
}

enum class Draw { kNone, kRefresh, kClear };
// An empty before leaves everything as the last step left it, which is the case where a refresh
// may be left out.
struct Step {
  const char* what;
  std::function<void(SimMachine&)> before;
  Draw draw;
};

// Each run has its own machine with the same starting fields, so any difference comes from the
// drawing alone. One snapshot is taken per step, drawn or not, which keeps the two lists matched
// by index.
std::vector<Observed> PlayBar(const std::vector<Step>& steps, bool drawEveryCell) {
  SimMachine m;
  StartedAt(m, 10, 0, 0);
  DoorState.UserName = "Jo Caller";
  DoorState.DoorTitle = "Skrib - Board";
  DoorState.SecurityLevel = 110;
  DoorState.BaudRate = 2400;
  DoorState.MinutesAllowed = 45;
  std::vector<Observed> seen;
  for (const Step& step : steps) {
    if (step.before) step.before(m);
    if (step.draw != Draw::kNone) {
      // Must come before the draw: with nothing remembered, DrawStatusBar cannot leave the drawing
      // out.
      if (drawEveryCell) ForgetShownStatusBar();
      DrawStatusBar(step.draw == Draw::kClear);
    }
    seen.push_back(Observe(m));
  }
  return seen;
}

TEST(StatusBar, ARefreshLeftOutLeavesWhatDrawingEveryCellLeaves) {
  auto setName = [](const char* name) { return [name](SimMachine&) { DoorState.UserName = name; }; };
  // The title is captured by value because some callers pass a temporary string, which is gone by
  // the time the step runs.
  auto setTitle = [](std::string title) { return [title](SimMachine&) { DoorState.DoorTitle = title; }; };
  // Steps build on each other, so their order matters: a name, page or video mode stays until a
  // later step changes it. The clock goes to 10:00:30 and then 10:01:01, so only the second move
  // changes the minutes shown.
  const std::vector<Step> steps = {
      {"first draw", nullptr, Draw::kClear},
      {"nothing changed", nullptr, Draw::kRefresh},
      {"nothing changed again", nullptr, Draw::kRefresh},
      {"30 s later, same minute", [](SimMachine& m) { m.sim.Advance(30'000'000); }, Draw::kRefresh},
      {"a minute later", [](SimMachine& m) { m.sim.Advance(31'000'000); }, Draw::kRefresh},
      {"text in the window", [](SimMachine&) { ConsoleWrite("hello\r\n"); }, Draw::kRefresh},
      {"a cell of the bar overwritten", [](SimMachine&) { OnTheWholeScreen(20, 24, "XY"); }, Draw::kRefresh},
      {"the same glyph in another colour",
       [](SimMachine&) {
         ConsoleAttribute = 0x1E;
         // Column 3 of row 25 already holds the e of Security, so only the colour differs.
         // Comparing characters alone would miss this.
         OnTheWholeScreen(3, 25, "e");
         ConsoleAttribute = 7;
       },
       Draw::kRefresh},
      {"the whole screen scrolled", [](SimMachine&) { OnTheWholeScreen(1, 25, "\n"); }, Draw::kRefresh},
      {"the help page", [](SimMachine&) { StatusHelpPage = true; }, Draw::kRefresh},
      {"the help page again", nullptr, Draw::kRefresh},
      {"a help key overwritten", [](SimMachine&) { OnTheWholeScreen(2, 24, "??"); }, Draw::kRefresh},
      {"back to the caller's page", [](SimMachine&) { StatusHelpPage = false; }, Draw::kRefresh},
      {"another name", setName("Al"), Draw::kRefresh},
      {"the shorter name again", nullptr, Draw::kRefresh},
      {"a name that rings", setName("Be\all"), Draw::kRefresh},
      {"it rings again", nullptr, Draw::kRefresh},
      {"a name with a backspace", setName("Ab\bc"), Draw::kRefresh},
      {"and again", nullptr, Draw::kRefresh},
      {"a title that feeds a line", setTitle("Up\nDown"), Draw::kRefresh},
      {"and feeds it again", nullptr, Draw::kRefresh},
      {"a title with a return", setTitle("Back\rForth"), Draw::kRefresh},
      {"and again", nullptr, Draw::kRefresh},
      {"a title wider than the bar", setTitle(std::string(100, 'T')), Draw::kRefresh},
      {"the wide title again", nullptr, Draw::kRefresh},
      {"a title that fills the row", setTitle(std::string(80, 'W')), Draw::kRefresh},
      {"filled again", nullptr, Draw::kRefresh},
      {"another security level", [](SimMachine&) { DoorState.SecurityLevel = 5; }, Draw::kRefresh},
      {"a local call", [](SimMachine&) { DoorState.BaudRate = 0; }, Draw::kRefresh},
      {"more time allowed", [](SimMachine&) { DoorState.MinutesAllowed = 90; }, Draw::kRefresh},
      {"the monochrome page", [](SimMachine&) { pc::PokeB(pc::kBiosDataSegment, pc::kBdaVideoMode, 7); },
       Draw::kRefresh},
      {"monochrome again", nullptr, Draw::kRefresh},
      {"back to colour", [](SimMachine&) { pc::PokeB(pc::kBiosDataSegment, pc::kBdaVideoMode, 3); },
       Draw::kRefresh},
      {"colour again", nullptr, Draw::kRefresh},
      {"a cleared bar", nullptr, Draw::kClear},
      {"refreshed after the clearing", nullptr, Draw::kRefresh},
      {"the cursor shape changed by someone", [](SimMachine&) { SetCursorShape(0x0007); }, Draw::kRefresh},
      {"another window, cursor and colour",
       [](SimMachine&) {
         // A refresh with unchanged texts still has to bring the door's window back, so leaving
         // out the cell writes must not leave out this part.
         ConsoleWindow(10, 5, 40, 10);
         ConsoleMoveCursor(3, 4);
         ConsoleAttribute = 0x4F;
       },
       Draw::kRefresh},
      {"the cursor where the window cannot take it",
       [](SimMachine&) {
         ConsoleWindow(1, 1, 80, 25);
         // Row 25 is below the door's window, which ends at row 23, so the cursor cannot simply
         // return there. Both runs must settle on the same place.
         ConsoleMoveCursor(1, 25);
       },
       Draw::kRefresh},
      {"disabled", [](SimMachine&) { StatusBarEnabled = false; }, Draw::kRefresh},
      {"enabled again", [](SimMachine&) { StatusBarEnabled = true; }, Draw::kRefresh},
      {"the bar wiped by someone",
       [](SimMachine&) {
         ConsoleWindow(1, 24, 80, 25);
         ConsoleAttribute = 7;
         ConsoleClearWindow();
         ConsoleWindow(1, 1, 80, 23);
       },
       Draw::kRefresh},
      {"refreshed once more", nullptr, Draw::kRefresh},
      {"past midnight", [](SimMachine& m) { m.sim.SetClock(host::ClockAt(0, 0, 30)); }, Draw::kRefresh},
  };
  const std::vector<Observed> leftOut = PlayBar(steps, false);
  const std::vector<Observed> everyCell = PlayBar(steps, true);
  ASSERT_EQ(leftOut.size(), everyCell.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].what);
    EXPECT_TRUE(leftOut[i] == everyCell[i]);
    // Byte 23 * 160 = 3680 is where row 24 begins, so a failure here points at the bar's own two
    // rows.
    EXPECT_EQ(leftOut[i].colour.substr(23 * 160), everyCell[i].colour.substr(23 * 160));
  }
  // The table shows what it means to: the name rang at each of its draws.
  EXPECT_EQ(leftOut.back().beeps, 2);
}

}  // namespace
