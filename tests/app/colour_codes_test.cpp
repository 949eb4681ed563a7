// Colour codes on the wall: "|00" to "|23" in an entry's text, switched on by line 7 of
// the settings; what the board shows locally and what an ANSI and a plain caller get.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/board_files.h"
#include "app/skrib.h"
#include "door/console/door_console.h"
#include "door/platform/console.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "door/state/startup.h"
#include "door/sysop/status_bar.h"
#include "host/lines/sim_line.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;

std::string Sgr(int foreground, int background = 0) {
  return AnsiColourCode(static_cast<int16_t>(foreground | (background << 4)));
}

// The board listed for a caller on COM1 at 2400; `text` is the one entry's text line.
struct Shown {
  std::string row;   // row 1 of the local screen
  std::vector<uint8_t> attrs;  // its attributes, column 1 first
  std::string sent;  // what the caller got, from the clear to the name
};

Shown ShowOneEntry(const std::string& text, bool codes, bool ansi) {
  SimMachine m;
  host::SimLine caller(m.sim);
  host::AttachLine(1, &caller);
  ScratchDir dir;
  dir.Write("Skrib.dat", text + "\r\nAnn Example\r\n");
  Shown s;
  EXPECT_EQ(m.Run([&] {
    DoorState.ComPort = 1;
    DoorState.BaudRate = 2400;
    DoorState.AnsiGraphics = ansi;
    OpenPort(1);
    SetPortParameters(2400, 8, 0, 1);
    ConsoleWindow(1, 1, 80, 23);
    LoadSettings();  // no settings file: the default colours
    SkribSettings.ColourCodes = codes;
    caller.TakeReceived();
    ShowBoard();
  }),
            0);
  s.row = m.RowText(1);
  for (int col = 1; col <= 80; ++col) s.attrs.push_back(m.Attr(col, 1));
  const std::string all = caller.Received();
  s.sent = all.substr(0, all.find("Ann Example"));
  return s;
}

const std::string kClear = "\x1B[2J";
const std::string kLineEnd = Sgr(7) + "\r\n";

TEST(ColourCodes, AnAnsiCallerSeesTheColours) {
  const struct {
    const char* what;
    std::string text;
    std::string row;
    std::string sent;  // after the clear
    std::vector<std::pair<int, uint8_t>> attrs;  // column, attribute
  } cases[] = {
      {"foreground and background codes", "|04Red|15 white|20on red", "Red whiteon red",
       Sgr(9) + Sgr(4) + "Red" + Sgr(15) + " white" + Sgr(15, 4) + "on red" + Sgr(9) + kLineEnd + Sgr(9) + Sgr(11),
       {{1, 0x04}, {3, 0x04}, {4, 0x0F}, {9, 0x0F}, {10, 0x4F}, {15, 0x4F}, {16, 0x07}}},
      {"no codes: the bytes of a board without them", "plain text", "plain text",
       Sgr(9) + "plain text" + kLineEnd + Sgr(9) + Sgr(11), {{1, 0x09}, {10, 0x09}}},
      {"a code at the very start and the very end", "|12x|09", "x",
       Sgr(9) + Sgr(12) + "x" + Sgr(9) + Sgr(9) + kLineEnd + Sgr(9) + Sgr(11), {{1, 0x0C}}},
      {"a background alone keeps the foreground", "a|17b", "ab",
       Sgr(9) + "a" + Sgr(9, 1) + "b" + Sgr(9) + kLineEnd + Sgr(9) + Sgr(11), {{1, 0x09}, {2, 0x19}}},
      // A "|" that starts no code is text, shown as it is.
      {"| before a letter, |24, a single digit", "a|b |24 |9x", "a|b |24 |9x",
       Sgr(9) + "a|b |24 |9x" + kLineEnd + Sgr(9) + Sgr(11), {{2, 0x09}}},
      {"|| then a code", "||04y|", "|y|",
       Sgr(9) + "|" + Sgr(4) + "y|" + Sgr(9) + kLineEnd + Sgr(9) + Sgr(11), {{1, 0x09}, {2, 0x04}, {3, 0x04}}},
      {"a code cut off at the end of the line", "end|1", "end|1",
       Sgr(9) + "end|1" + kLineEnd + Sgr(9) + Sgr(11), {{4, 0x09}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Shown s = ShowOneEntry(c.text, true, true);
    EXPECT_EQ(s.row, c.row);
    EXPECT_EQ(s.sent, kClear + c.sent);
    for (const auto& [col, attr] : c.attrs) EXPECT_EQ(s.attrs[col - 1], attr) << "column " << col;
  }
}

TEST(ColourCodes, AtTheLengthLimitTheCodesTakeNoRoom) {
  // 79 stored characters: three are the code, 76 are shown.
  const std::string full = "|12" + std::string(76, 'x');
  Shown s = ShowOneEntry(full, true, true);
  EXPECT_EQ(s.row, std::string(76, 'x'));
  EXPECT_EQ(s.attrs[75], 0x0C);
  // A line read back at 80 characters that ends in half a code shows the half as text.
  s = ShowOneEntry(std::string(78, 'y') + "|1" + "5 cut off", true, true);
  EXPECT_EQ(s.row, std::string(78, 'y') + "|1");
  // Off, the same text is shown whole, codes and all.
  s = ShowOneEntry(full, false, true);
  EXPECT_EQ(s.row, full);
}

TEST(ColourCodes, OffTheTextIsShownAsStored) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI" : "plain");
    const Shown s = ShowOneEntry("|04Red|15 white", false, ansi);
    EXPECT_EQ(s.row, "|04Red|15 white");
    EXPECT_EQ(s.sent, ansi ? kClear + Sgr(9) + "|04Red|15 white" + kLineEnd + Sgr(9) + Sgr(11)
                           : "\f|04Red|15 white\r\n");
  }
}

TEST(ColourCodes, APlainCallerGetsTheTextWithoutTheCodes) {
  const Shown s = ShowOneEntry("|04Red|15 white|20on red, a|b", true, false);
  EXPECT_EQ(s.row, "Red whiteon red, a|b");
  EXPECT_EQ(s.sent, "\fRed whiteon red, a|b\r\n");
  EXPECT_EQ(s.attrs[0], 0x07);  // no colour without ANSI, locally either
}

TEST(ColourCodes, TheStoredTextKeepsTheCodes) {
  SimMachine m;
  ScratchDir dir;
  dir.Write("door.cfg", "GAP\r\n\r\n\r\n\r\n\r\n");
  dir.Write("skribset.cfg", "9\r\n11\r\n13\r\n0\r\ntitle.ans\r\ntitle.asc\r\n1\r\n");
  m.SetParams({"door.cfg", "/L"});
  m.sim.TypeKeys("Ann Example\ryy|04red |15white\ry");
  EXPECT_EQ(m.Run([] {
    DoorStartUp();
    SkribMain();
  }),
            0);
  EXPECT_TRUE(SkribSettings.ColourCodes);
  EXPECT_EQ(dir.Read("Skrib.dat"), "|04red |15white\r\nAnn Example\r\n");
}

TEST(ColourCodes, TheSeventhSettingsLine) {
  const struct {
    const char* what;
    const char* file;  // nullptr: no settings file
    bool on;
  } cases[] = {
      {"no settings file", nullptr, false},
      {"six lines, as every older file", "9\r\n11\r\n13\r\n0\r\na.ans\r\na.asc\r\n", false},
      {"1 turns them on", "9\r\n11\r\n13\r\n0\r\na.ans\r\na.asc\r\n1\r\n", true},
      {"1 without a line end", "9\r\n11\r\n13\r\n0\r\na.ans\r\na.asc\r\n1", true},
      {"1 between blanks", "9\r\n11\r\n13\r\n0\r\na.ans\r\na.asc\r\n 1 \r\n", true},
      {"bare LF line ends", "9\n11\n13\n0\na.ans\na.asc\n1\n", true},
      {"0 leaves them off", "9\r\n11\r\n13\r\n0\r\na.ans\r\na.asc\r\n0\r\n", false},
      {"an empty seventh line", "9\r\n11\r\n13\r\n0\r\na.ans\r\na.asc\r\n\r\n1\r\n", false},
      {"a sysop's note is no switch", "9\r\n11\r\n13\r\n0\r\na.ans\r\na.asc\r\n10 colours\r\n", false},
      {"rubbish after the sixth line reads as before", "9\r\n11\r\n13\r\n0\r\na.ans\r\na.asc\r\nrubbish\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.file) dir.Write("skribset.cfg", c.file);
    SkribSettingsRecord s;
    s.ColourCodes = !c.on;  // set whatever it held
    ASSERT_EQ(ReadSettings(s), 0);
    EXPECT_EQ(s.ColourCodes, c.on);
    EXPECT_EQ(s.PlainTitleFile.str(), c.file ? "a.asc" : "title.asc");
  }
}

}  // namespace
