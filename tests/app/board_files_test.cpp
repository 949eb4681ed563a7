// The board's data and settings files: reading, saving, the cut-back to seven, errors.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/board_files.h"
#include "app/skrib.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;

// Checks the board functions against real files in a scratch directory that stands as the current
// one. The tests call the file functions directly (ReadSettings, ReadBoard, AppendEntry,
// TrimBoard, EditBoard), which return an error number, or run the door's own steps inside a
// SimMachine, where the same number comes back as the exit code. A save takes skrib.lck, builds
// the new board in skrib.new and renames it over Skrib.dat, so the tests look at all three names.
// The fault injector is shared state: a test that sets it must clear it before the next one runs.
const char* const kMissing = nullptr;

// n entries "text i" / "name i", numbered from `first`, with CR LF line ends.
std::string Entries(int n, int first = 1) {
  std::string bytes;
  // The loop ends before first + n, so the second argument is a starting number and not a last
  // one: Entries(6, 2) gives entries 2 to 7, and Entries(1, 3) gives entry 3 alone.
  for (int i = first; i < first + n; ++i) bytes += "text " + std::to_string(i) + "\r\nname " + std::to_string(i) + "\r\n";
  return bytes;
}

// Joins each entry as "text|name" so that a whole board compares as one vector; an entry without a
// name shows as "c|", an entirely empty one as "|".
std::vector<std::string> Listing(const std::vector<SkribEntry>& entries) {
  std::vector<std::string> out;
  for (const SkribEntry& e : entries) out.push_back(e.Text.str() + "|" + e.Name.str());
  return out;
}

// The rows fix how numbers are read: 65537 is 65536 + 1 and keeps 1, -32769 wraps to 32767, and
// $0F is 15. Blank lines before a number are passed over, so the row with an empty first line
// still expects 1 to 4. A missing file and an empty one differ: the first gives the defaults, the
// second zeros and empty names.
TEST(Settings, Table) {
  struct Case {
    const char* name;
    // Null means that no file is written at all; "" writes an empty one, which is a different
    // case.
    const char* file;
    int text, nameColour, rule, minSecurity;
    const char* ansi;
    const char* plain;
  } cases[] = {
      {"missing file gives the defaults", kMissing, 9, 11, 13, 0, "title.ans", "title.asc"},
      {"a whole file", "1\r\n2\r\n3\r\n4\r\na.ans\r\nb.asc\r\n", 1, 2, 3, 4, "a.ans", "b.asc"},
      {"a number ends at a blank, the rest of its line is skipped", "12 word\r\n2 7\r\n3\r\n4\r\na\r\nb\r\n", 12, 2, 3, 4, "a", "b"},
      {"an empty first line shifts every field",
       "\r\n1\r\n2\r\n3\r\n4\r\nsix.ans\r\nseven.asc\r\n", 1, 2, 3, 4, "six.ans", "seven.asc"},
      {"four number lines only: no title names", "1\r\n2\r\n3\r\n4\r\n", 1, 2, 3, 4, "", ""},
      {"an empty file: zeros and no names", "", 0, 0, 0, 0, "", ""},
      {"names cut to 12, nothing trimmed", "1\r\n2\r\n3\r\n4\r\nverylongname.ans\r\n b.asc \r\n", 1, 2, 3, 4, "verylongname", " b.asc "},
      {"bare LF line ends", "10\n11\n12\n5\nx.ans\ny.asc\n", 10, 11, 12, 5, "x.ans", "y.asc"},
      {"hex, sign and the low 16 bits", "$0F\r\n-3\r\n65537\r\n-32769\r\na\r\nb\r\n", 15, -3, 1, 32767, "a", "b"},
      {"Ctrl-Z ends the file", "1\r\n2\r\n\x1A" "3\r\n4\r\n", 1, 2, 0, 0, "", ""},
      {"lines after the sixth are never read", "1\r\n2\r\n3\r\n4\r\na\r\nb\r\nrubbish\r\n", 1, 2, 3, 4, "a", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.file) dir.Write("skribset.cfg", c.file);
    SkribSettingsRecord s;
    s.TextColour = 99;  // every field is set, whatever it held
    // An ASSERT leaves the whole test, so a failed read also ends the rows after it; the EXPECTs
    // below let the other fields be compared after a mismatch.
    ASSERT_EQ(ReadSettings(s), 0);
    EXPECT_EQ(s.TextColour, c.text);
    EXPECT_EQ(s.NameColour, c.nameColour);
    EXPECT_EQ(s.RuleColour, c.rule);
    EXPECT_EQ(s.MinSecurity, c.minSecurity);
    EXPECT_EQ(s.AnsiTitleFile.str(), c.ansi);
    EXPECT_EQ(s.PlainTitleFile.str(), c.plain);
  }
}

TEST(Settings, ANumberThatIsNoNumberEndsTheDoorWith106) {
  // The bad number stands on the first, the fourth and the second line. "1x" fails because the
  // letter touches the digit, whereas "12 word" in the table above is accepted for its blank; "$"
  // is a hex sign with no digits.
  const char* const files[] = {"blue\r\n11\r\n13\r\n0\r\n", "9\r\n11\r\n13\r\n1x\r\n", "9\r\n$\r\n"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    SimMachine m;
    ScratchDir dir;
    dir.Write("skribset.cfg", file);
    SkribSettingsRecord s;
    EXPECT_EQ(ReadSettings(s), pc::dos::kInvalidNumericFormat);
    // LoadSettings does not hand the error back but ends the run with it. The literal 106 pins the
    // number seen outside the program, apart from the named constant.
    EXPECT_EQ(m.Run([] { LoadSettings(); }), 106);
  }
}

// A CR ends a line and takes a following LF with it, while an LF by itself stays in the text:
// "a\rb\nc\r" is the two lines "a" and "b\nc", hence one entry. Lines pair up as text and name,
// and an odd last line still counts as an entry. The literal is split after \x1A because the c
// that follows is a hex digit and would otherwise become part of the escape.
TEST(BoardReading, Table) {
  struct Case {
    const char* name;
    std::string file;  // "<missing>" for no file
    // Tells a missing board from an empty one, as both list no entries and return no error.
    bool exists;
    std::vector<std::string> entries;
  } cases[] = {
      {"missing file: an empty board", "<missing>", false, {}},
      {"empty file", "", true, {}},
      {"two entries", "one\r\nAnn\r\ntwo\r\nBob\r\n", true, {"one|Ann", "two|Bob"}},
      {"three lines: the second entry has no name", "a\r\nb\r\nc\r\n", true, {"a|b", "c|"}},
      {"an empty line after the last entry is one more entry", "a\r\nb\r\n\r\n", true, {"a|b", "|"}},
      {"a last line without CR LF", "a\r\nb", true, {"a|b"}},
      {"CR alone ends a line; a lone LF is text", "a\rb\nc\r", true, {"a|b\nc"}},
      {"Ctrl-Z ends the file", "a\r\nb\r\n\x1A" "c\r\nd\r\n", true, {"a|b"}},
      {"a line of 100 characters is cut to 80",
       std::string(100, 'x') + "\r\nname\r\n", true, {std::string(80, 'x') + "|name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.file != "<missing>") dir.Write("Skrib.dat", c.file);
    std::vector<SkribEntry> entries;
    // Starts as the opposite of the expected answer, so a ReadBoard that never set it would fail
    // the row.
    bool exists = !c.exists;
    ASSERT_EQ(ReadBoard(entries, &exists), 0);
    EXPECT_EQ(exists, c.exists);
    EXPECT_EQ(Listing(entries), c.entries);
  }
}

TEST(BoardAppend, Table) {
  // Longer than both limits. Already in the file it must come through an append whole; as the new
  // text it is cut to 79, one less than the 80 that reading keeps.
  const std::string longLine(100, 'L');
  struct Case {
    const char* name;
    std::string before;  // "<missing>" for no file
    std::string text;
    // The complete file, byte for byte. The unfinished and odd endings matter here: without the
    // added empty name after "c", the new text would be taken for the name of that entry.
    std::string after;
    // Entries held before the new one, with an odd last line counted as an entry: three lines make
    // 2.
    int countBefore;
  } cases[] = {
      {"no file: created", "<missing>", "hello", "hello\r\nAnn Example\r\n", 0},
      {"empty file", "", "hello", "hello\r\nAnn Example\r\n", 0},
      {"appended last", "a\r\nb\r\n", "hello", "a\r\nb\r\nhello\r\nAnn Example\r\n", 1},
      {"an empty line is an entry too", "a\r\nb\r\n", "", "a\r\nb\r\n\r\nAnn Example\r\n", 1},
      {"cut at a Ctrl-Z at the end", "a\r\nb\r\n\x1A", "hi", "a\r\nb\r\nhi\r\nAnn Example\r\n", 1},
      {"cut at a Ctrl-Z, what follows it goes", "a\r\nb\r\n\x1A" "junk\r\n", "hi", "a\r\nb\r\nhi\r\nAnn Example\r\n", 1},
      {"cut at a Ctrl-Z far from the end", "a\r\nb\r\n\x1A" + std::string(300, 'j'), "hi",
       "a\r\nb\r\nhi\r\nAnn Example\r\n", 1},
      {"an unfinished last line is finished", "a\r\nb", "hi", "a\r\nb\r\nhi\r\nAnn Example\r\n", 1},
      {"an odd last entry gets its empty name", "a\r\nb\r\nc\r\n", "hi", "a\r\nb\r\nc\r\n\r\nhi\r\nAnn Example\r\n", 2},
      {"hand-made bytes stay as they are", "a\nx\rb\r\n" + longLine + "\r\nn\r\n", "hi",
       "a\nx\rb\r\n" + longLine + "\r\nn\r\nhi\r\nAnn Example\r\n", 2},
      {"terminal control is left out", "", "h\x1B[2Ji\a\x7F\t\r\n\x1A!\xFE", "h[2Ji!\xFE\r\nAnn Example\r\n", 0},
      {"the text is cut to 79", "", longLine, std::string(79, 'L') + "\r\nAnn Example\r\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.before != "<missing>") dir.Write("Skrib.dat", c.before);
    SkribEntry e;
    e.Text = c.text;
    e.Name = "Ann Example";
    // No real count is negative, so a value left unset would show.
    int countBefore = -1;
    ASSERT_EQ(AppendEntry(e, countBefore), 0);
    EXPECT_EQ(countBefore, c.countBefore);
    EXPECT_EQ(dir.Read("Skrib.dat"), c.after);
    EXPECT_FALSE(dir.Exists("skrib.new"));
    // The lock file outlasts the save, so finding it there does not mean that the board is locked.
    EXPECT_TRUE(dir.Exists("skrib.lck"));
    // What was saved is what the next view lists last.
    std::vector<SkribEntry> entries;
    ASSERT_EQ(ReadBoard(entries), 0);
    // back() on an empty vector is undefined, so the test must stop here if nothing was read.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().Name.str(), "Ann Example");
  }
}

// The cut-back depends on the count being exactly seven. With 7 entries the first is dropped and 2
// to 7 stay, which makes seven again with the new one; with 8 nothing is dropped and the board
// grows to nine. Shortening such an overlong board is left to TrimBoard.
TEST(BoardAppend, TheBoardIsCutBackOnlyWhenItHeldSeven) {
  const std::string newEntry = "mine\r\nAnn\r\n";
  struct Case {
    int before;
    std::string after;
  } cases[] = {
      {6, Entries(6) + newEntry},
      {7, Entries(6, 2) + newEntry},
      {8, Entries(8) + newEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    ScratchDir dir;
    dir.Write("Skrib.dat", Entries(c.before));
    SkribEntry e;
    e.Text = "mine";
    e.Name = "Ann";
    int countBefore = 0;
    ASSERT_EQ(AppendEntry(e, countBefore), 0);
    EXPECT_EQ(countBefore, c.before);
    EXPECT_EQ(dir.Read("Skrib.dat"), c.after);
  }
}

TEST(BoardAppend, TheCutBackRewritesLinesAsTheyWereRead) {
  ScratchDir dir;
  const std::string longLine(100, 'L');
  // One entry, the long one and entries 3 to 7 make exactly seven, which sets off the cut-back;
  // what follows the Ctrl-Z is not counted.
  dir.Write("Skrib.dat", Entries(1) + longLine + "\r\nlong\r\n" + Entries(5, 3) + "\x1A" "gone");
  SkribEntry e;
  e.Text = "mine";
  e.Name = "Ann";
  int countBefore = 0;
  ASSERT_EQ(AppendEntry(e, countBefore), 0);
  EXPECT_EQ(countBefore, 7);
  // Entry 1 is gone and the long line has shrunk to 80 characters, because the kept entries are
  // written from what was read. An append without a cut-back leaves such a line at 100.
  EXPECT_EQ(dir.Read("Skrib.dat"), std::string(80, 'L') + "\r\nlong\r\n" + Entries(5, 3) + "mine\r\nAnn\r\n");
}

TEST(BoardAppend, OneFileWhateverTheCaseOfItsName) {
  ScratchDir dir;
  dir.Write("SKRIB.DAT", Entries(2));
  SkribEntry e;
  e.Text = "mine";
  e.Name = "Ann";
  int countBefore = 0;
  ASSERT_EQ(AppendEntry(e, countBefore), 0);
  EXPECT_EQ(countBefore, 2);
  EXPECT_EQ(dir.Read("SKRIB.DAT"), Entries(2) + "mine\r\nAnn\r\n");
  // One board file, not a second beside it (a name the disk tells apart by its case).
  std::vector<std::string> boards;
  // The directory is listed because asking for a name would not do: on a disk that ignores case,
  // either spelling finds the same file.
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
    std::string name = f.path().filename().string();
    // tolower is undefined for negative values other than EOF, which a plain char above 7Fh can
    // be, hence the cast to unsigned char first.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "skrib.dat") boards.push_back(f.path().filename().string());
  }
  ASSERT_EQ(boards.size(), 1u);
#ifndef _WIN32
  EXPECT_EQ(boards[0], "SKRIB.DAT");
#endif
}

// Any excess goes, not just one entry: of 20 entries the first 13 are dropped and 14 to 20 stay.
// Boards of seven or fewer come out unchanged, the empty one included.
TEST(BoardTrim, KeepsTheNewestSevenWhateverTheBoardHolds) {
  struct Case {
    int before;
    std::string after;
  } cases[] = {
      {0, ""}, {5, Entries(5)}, {7, Entries(7)}, {8, Entries(7, 2)}, {20, Entries(7, 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    ScratchDir dir;
    dir.Write("Skrib.dat", Entries(c.before));
    ASSERT_EQ(TrimBoard(), 0);
    EXPECT_EQ(dir.Read("Skrib.dat"), c.after);
  }
}

TEST(BoardEdit, DropsAnEntryOrLeavesTheBoardAlone) {
  ScratchDir dir;
  dir.Write("Skrib.dat", Entries(3) + "\x1A");
  // The callback's result says whether it changed the list. On false the file keeps its very
  // bytes, even the Ctrl-Z that a rewrite would lose.
  ASSERT_EQ(EditBoard([](std::vector<SkribEntry>&) { return false; }), 0);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(3) + "\x1A");
  ASSERT_EQ(EditBoard([](std::vector<SkribEntry>& e) {
              // Index 1 is entry 2, so entries 1 and 3 remain; returning true has the board
              // written anew from the list.
              e.erase(e.begin() + 1);
              return true;
            }),
            0);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(1) + Entries(1, 3));
}

TEST(BoardFiles, AnotherDirectory) {
  ScratchDir dir;
  std::filesystem::create_directory("Board");
  dir.Write("Board/skribset.cfg", "1\r\n2\r\n3\r\n4\r\na\r\nb\r\n");
  SkribEntry e;
  e.Text = "mine";
  e.Name = "Ann";
  int countBefore = 0;
  // The directory is found whatever the case of its name, and with or without a closing backslash:
  // "board" here and "BOARD\\" below both reach "Board".
  ASSERT_EQ(AppendEntry(e, countBefore, "board"), 0);
  EXPECT_EQ(dir.Read("Board/Skrib.dat"), "mine\r\nAnn\r\n");
  EXPECT_TRUE(dir.Exists("Board/skrib.lck"));
  SkribSettingsRecord s;
  ASSERT_EQ(ReadSettings(s, "BOARD\\"), 0);
  EXPECT_EQ(s.MinSecurity, 4);
  std::vector<SkribEntry> entries;
  // A missing directory is an error, unlike a missing board file, which reads as an empty board.
  EXPECT_EQ(ReadBoard(entries, nullptr, "nowhere"), pc::dos::kPathNotFound);
}

// A failed file operation ends the door with the DOS error as the exit code; a failed
// save leaves the old board and no half-made new one.
TEST(BoardFiles, RunTimeErrorsEndTheDoorWithTheirNumber) {
  using pc::dos::FileOp;
  struct Case {
    const char* name;
    // Asked about a file operation and its path; a non-zero result is the error that operation
    // fails with, 0 lets it go ahead.
    std::function<int(FileOp, std::string_view)> inject;
    std::function<void()> body;
    int code;
  };
  auto onPath = [](FileOp which, std::string_view part, int err) {
    // Captures by value, since the returned function outlives this call. `part` is a view, so its
    // characters must live as long as the function does; the rows pass string literals.
    return [=](FileOp op, std::string_view path) {
      return op == which && std::string(path).find(part) != std::string::npos ? err : 0;
    };
  };
  // Shared between the last row's injector, which holds a reference to it, and the loop, which
  // resets it for each row.
  bool createdNew = false;
  const Case cases[] = {
      {"settings: access denied", onPath(FileOp::kOpen, "skribset", 5), [] { LoadSettings(); }, 5},
      {"settings: read error", [](FileOp op, std::string_view) { return op == FileOp::kRead ? 100 : 0; },
       [] { LoadSettings(); }, 100},
      {"board: access denied", onPath(FileOp::kOpen, "Skrib.dat", 5), [] { ShowBoard(); }, 5},
      {"board: read error", [](FileOp op, std::string_view) { return op == FileOp::kRead ? 100 : 0; },
       [] { ShowBoard(); }, 100},
      {"save: write error", [](FileOp op, std::string_view) { return op == FileOp::kWrite ? 101 : 0; },
       [] { SaveEntry(); }, 101},
      {"save: the new board cannot be made", onPath(FileOp::kCreate, "skrib.new", 5), [] { SaveEntry(); }, 5},
      {"save: the rename fails", onPath(FileOp::kRename, "skrib.new", 5), [] { SaveEntry(); }, 5},
      {"save: the lock file cannot be made", onPath(FileOp::kCreate, "skrib.lck", 3), [] { SaveEntry(); }, 3},
      {"save: an error that shows only at the close",
       [&createdNew](FileOp op, std::string_view path) {
         // Each create overwrites the flag, so closes fail only while skrib.new is the file
         // created last. Closing a file before that point, such as the old board after reading,
         // still succeeds.
         if (op == FileOp::kCreate) createdNew = std::string(path) == "skrib.new";
         return op == FileOp::kClose && createdNew ? 101 : 0;
       },
       [] { SaveEntry(); }, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimMachine m;
    ScratchDir dir;
    dir.Write("skribset.cfg", "1\r\n2\r\n3\r\n4\r\na\r\nb\r\n");
    dir.Write("Skrib.dat", Entries(2));
    createdNew = false;
    // Set only once the files are laid out, and cleared before they are checked. The check between
    // is an EXPECT because an ASSERT would leave the test with the injector still in place.
    pc::dos::SetFaultInjector(c.inject);
    EXPECT_EQ(m.Run(c.body), c.code);
    pc::dos::SetFaultInjector(nullptr);
    // Holds for every row: whichever step of a save fails, the old two entries are still there and
    // skrib.new is not left behind.
    EXPECT_EQ(dir.Read("Skrib.dat"), Entries(2));
    EXPECT_FALSE(dir.Exists("skrib.new"));
    ASSERT_FALSE(m.sim.diagnostics.empty());
    EXPECT_NE(m.sim.diagnostics.back().find("Runtime error " + std::to_string(c.code)), std::string::npos);
  }
}

// A read-only board directory: no lock file can be made there, and none is needed.
TEST(BoardFiles, ABoardThatCannotBeLockedIsStillShown) {
  ScratchDir dir;
  dir.Write("Skrib.dat", Entries(2));
  pc::dos::SetFaultInjector([](pc::dos::FileOp op, std::string_view path) {
    return op == pc::dos::FileOp::kCreate && path == "skrib.lck" ? pc::dos::kAccessDenied : 0;
  });
  std::vector<SkribEntry> entries;
  // Reading goes on without the lock when it cannot be had, while the append further down gives up
  // with the same error.
  EXPECT_EQ(ReadBoard(entries), 0);
  EXPECT_EQ(entries.size(), 2u);
  SkribEntry e;
  int countBefore = 0;
  EXPECT_EQ(AppendEntry(e, countBefore), pc::dos::kAccessDenied);  // but no change without it
  pc::dos::SetFaultInjector(nullptr);
}

}  // namespace

namespace {

// The name comes from the BBS; a control byte in it must not break the file's lines either.
TEST(BoardAppend, TheNameLosesItsControlBytesToo) {
  ScratchDir dir;
  SkribEntry e;
  e.Text = "hi";
  e.Name = "Bad\rName\x1A\x1B[0m";
  int countBefore = 0;
  ASSERT_EQ(AppendEntry(e, countBefore), 0);
  // Only the control bytes go: CR, Ctrl-Z and ESC are dropped, but the printable "[0m" that
  // followed the ESC stays.
  EXPECT_EQ(dir.Read("Skrib.dat"), "hi\r\nBadName[0m\r\n");
}

}  // namespace

namespace {

SkribEntry Mine() {
  SkribEntry e;
  e.Text = "mine";
  e.Name = "Ann";
  return e;
}

#ifdef _WIN32
std::wstring Wide(const char* text) { return std::filesystem::path(text).wstring(); }

bool IsLink(const std::string& path) {
  const DWORD a = GetFileAttributesW(Wide(path.c_str()).c_str());
  // The first test is needed because INVALID_FILE_ATTRIBUTES has all bits set, so a missing file
  // would otherwise pass for a link.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A symbolic link, where this system makes one: wine answers yes and makes nothing.
bool MakeLink(const char* target, const char* name) {
  // The result is not looked at; whether a link really exists is decided by IsLink below. The flag
  // allows the call without administrator rights where developer mode is on.
  CreateSymbolicLinkW(Wide(name).c_str(), Wide(target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  return IsLink(name);
}

// DOS's read-only attribute; `mode` is the POSIX form's.
void MakeReadOnly(const char* name, int) { ASSERT_TRUE(SetFileAttributesW(Wide(name).c_str(), FILE_ATTRIBUTE_READONLY)); }
void MakeWritable(const char* name, int) { SetFileAttributesW(Wide(name).c_str(), FILE_ATTRIBUTE_NORMAL); }
#else
bool IsLink(const std::string& path) {
  struct stat st{};
  // lstat looks at the link itself, so one that points to nothing still counts as a link; stat
  // would follow it and fail.
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool MakeLink(const char* target, const char* name) { return ::symlink(target, name) == 0; }

// No write permission bit: read-only as with DOS's attribute.
void MakeReadOnly(const char* name, int mode) { ASSERT_EQ(::chmod(name, mode), 0); }
void MakeWritable(const char* name, int mode) { ::chmod(name, mode); }
#endif

// A board directory turned against the door: what is planted there, what a save does
// (its error; nothing changed when it fails), and that no planted link's target is touched.
// On Windows a link is a reparse point, refused wherever it is; where no link can be made
// (wine), those cases are left out.
TEST(BoardPlanted, LinksAndReadOnlyBoards) {
  struct Case {
    const char* name;
    std::function<bool()> plant;  // false: this system cannot plant it
    int saveError;
    // Stays 0 for most rows, since viewing needs neither the lock nor skrib.new, nor the right to
    // write. Only a Skrib.dat that is itself a link makes the view fail.
    int viewError = 0;
  } cases[] = {
      {"skrib.new a link to a victim", [] { return MakeLink("victim", "skrib.new"); }, pc::dos::kAccessDenied},
      {"skrib.new a link to nothing", [] { return MakeLink("made", "skrib.new"); }, pc::dos::kAccessDenied},
      {"skrib.lck a link to nothing", [] { return MakeLink("made", "skrib.lck"); }, pc::dos::kAccessDenied},
      {"skrib.lck a link to a victim", [] { return MakeLink("victim", "skrib.lck"); }, pc::dos::kAccessDenied},
      {"Skrib.dat read-only", [] {
         MakeReadOnly("Skrib.dat", 0444);
         return true;
       }, pc::dos::kAccessDenied},
      {"Skrib.dat a link to nothing", [] {
         // A link cannot be made over an existing name, so the board goes first. This is an EXPECT
         // because an ASSERT only compiles in a function that returns void.
         EXPECT_EQ(std::remove("Skrib.dat"), 0);
         return MakeLink("made", "Skrib.dat");
       }, pc::dos::kAccessDenied, pc::dos::kAccessDenied},
  };
  int planted = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("Skrib.dat", Entries(9));
    dir.Write("victim", "precious");
    // Planting comes after the board and the victim are written, so that these writes do not go
    // through a link or meet a read-only file.
    if (!c.plant()) {
#ifndef _WIN32
      ADD_FAILURE() << "not planted";
#endif
      continue;
    }
    ++planted;
    std::vector<SkribEntry> entries;
    EXPECT_EQ(ReadBoard(entries), c.viewError) << "the view reads the board without its lock";
    int countBefore = 0;
    EXPECT_EQ(AppendEntry(Mine(), countBefore), c.saveError);
    EXPECT_EQ(TrimBoard(), c.saveError);  // nine entries: the cut-back would write
    // The door: a run-time error 5, the board as it was.
    SimMachine m;
    EXPECT_EQ(m.Run([] { SaveEntry(); }), c.saveError);
    EXPECT_EQ(dir.Read("victim"), "precious");
    // "made" is the target of the links to nothing: opening such a link to create a file would
    // bring it into being.
    EXPECT_FALSE(dir.Exists("made"));
    // In the row where Skrib.dat is a link to nothing there is no board left to compare; in the
    // others all nine entries must still be there.
    if (!IsLink("Skrib.dat") && dir.Exists("Skrib.dat")) {
      MakeWritable("Skrib.dat", 0644);
      EXPECT_EQ(dir.Read("Skrib.dat"), Entries(9));
    }
  }
  // Keeps the test from passing with each row skipped; the read-only row needs no link and so
  // counts even where none can be made.
  EXPECT_GT(planted, 0);
}

// Root is no exception to the read-only rule, and a save that is refused leaves no new file.
TEST(BoardPlanted, AReadOnlyBoardIsNotRewrittenEvenByRoot) {
  ScratchDir dir;
  dir.Write("Skrib.dat", Entries(7));
  // Mode 0440 has no write bit, but the system lets root write all the same. When the test runs as
  // root, the refusal must therefore come from looking at the mode, not from a failed open.
  MakeReadOnly("Skrib.dat", 0440);
  SimMachine m;
  EXPECT_EQ(m.Run([] { SaveEntry(); }), pc::dos::kAccessDenied);
  ASSERT_FALSE(m.sim.diagnostics.empty());
  EXPECT_NE(m.sim.diagnostics.back().find("Runtime error 5"), std::string::npos);
  EXPECT_FALSE(dir.Exists("skrib.new"));
  MakeWritable("Skrib.dat", 0640);
  EXPECT_EQ(dir.Read("Skrib.dat"), Entries(7));
}

}  // namespace
