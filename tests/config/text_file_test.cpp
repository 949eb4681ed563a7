// The one text reader: line ends in both modes, Ctrl-Z, bounds, numbers, the sticky error.
#include <gtest/gtest.h>

#include "door/config/text_file.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;

// CR ends a line and takes one LF right after it along; an LF elsewhere is ordinary text.
constexpr LineEnds kStrict = LineEnds::kCrOnly;
// The same, except that a lone LF ends a line as well.
constexpr LineEnds kLf = LineEnds::kCrOrLf;

// Run reads on a file of `bytes`: 'T' a text, 'N' a number, 'S' a skipped line. Texts come
// back as they are, numbers in decimal; the error state is asked once at the end.
std::vector<std::string> Reads(const std::string& bytes, LineEnds mode, const std::string& ops, int& error) {
  ScratchDir dir;
  dir.Write("f.txt", bytes);
  TextFile f;
  EXPECT_EQ(TextOpen(f, "f.txt", mode), 0);
  std::vector<std::string> out;
  for (char op : ops) {
    if (op == 'T') out.push_back(TextReadLine(f));
    if (op == 'N') out.push_back(std::to_string(TextReadNumber(f)));
    // A skipped line adds nothing to the result, so "TNST" gives three entries, not four.
    if (op == 'S') TextSkipLine(f);
  }
  // Asked before the close and only once, because asking also clears the error.
  error = TextIOResult(f);
  EXPECT_EQ(TextClose(f), 0);
  return out;
}

// One row of the rules table: the file's bytes, the line end mode, the reads to make and their
// results in order. Rows without an error leave the last field at 0.
struct Case {
  const char* what;
  std::string bytes;
  LineEnds mode;
  const char* ops;
  std::vector<std::string> expected;
  int error = 0;
};

// Text reads keep every character up to the line end, cut at 255. Number reads pass over blanks,
// tabs and empty lines, take one token and drop the rest of its line. A token that is no 32-bit
// number gives 0 and sets the error, and further reads then return empty values. Hexadecimal fills
// all 32 bits, so $FFFFFFFF is -1. Of 32 zeros followed by a 7, only the zeros are within the
// token, so the result is 0.
TEST(TextFile, Rules) {
  SimMachine m;
  const std::string x300(300, 'x');
  // Some literals are split after \x1A because a following letter or digit such as b or 3 would
  // otherwise be read as part of the hexadecimal escape.
  const Case cases[] = {
      {"CR LF lines", "a\r\nb\r\n", kStrict, "TTT", {"a", "b", ""}},
      {"CR alone ends a line", "a\rb", kStrict, "TT", {"a", "b"}},
      {"the LF after a CR belongs to it", "a\r\n\nb", kStrict, "TT", {"a", "\nb"}},
      {"a second LF is a line of its own with LF ends", "a\r\n\nb", kLf, "TTT", {"a", "", "b"}},
      {"a lone LF is text in the strict mode", "a\nb\r\nc", kStrict, "TT", {"a\nb", "c"}},
      {"a lone LF ends a line in the LF mode", "a\nb\r\nc", kLf, "TTT", {"a", "b", "c"}},
      {"LF CR is two line ends", "a\n\rb", kLf, "TTT", {"a", "", "b"}},
      {"Ctrl-Z ends the file and is never passed", "a\x1A" "b\r\nc", kStrict, "TTTN", {"a", "", "", "0"}},
      {"Ctrl-Z ends a number too", "12\x1A" "34", kStrict, "NN", {"12", "0"}},
      {"a text is cut at 255 and the rest of its line skipped", x300 + "\r\nnext", kStrict, "TT",
       {std::string(255, 'x'), "next"}},
      {"nothing is trimmed", "  a b \t\r\n", kStrict, "T", {"  a b \t"}},
      {"a skipped line", "a\r\nb\r\nc", kStrict, "ST", {"b"}},
      {"at the end texts are empty and numbers 0", "", kStrict, "TNST", {"", "0", ""}},
      {"a number passes over blank lines, blanks and tabs", "\r\n\r\n \t 42 rest\r\n7", kStrict, "NN", {"42", "7"}},
      {"LF lines before a number are passed over in both modes", "\n\n9\r\nend", kStrict, "NT", {"9", "end"}},
      {"the rest of a number's line is skipped", "5 abc\r\nname", kStrict, "NT", {"5", "name"}},
      {"signs", "+5\r\n-5\r\n-0", kStrict, "NNN", {"5", "-5", "0"}},
      {"hexadecimal", "$1F\r\n$ff\r\n-$10\r\n$FFFFFFFF", kStrict, "NNNN", {"31", "255", "-16", "-1"}},
      {"the 32-bit limits", "2147483647\r\n-2147483648", kStrict, "NN", {"2147483647", "-2147483648"}},
      {"one past the top", "2147483648", kStrict, "N", {"0"}, pc::dos::kInvalidNumericFormat},
      {"one below the bottom", "-2147483649", kStrict, "N", {"0"}, pc::dos::kInvalidNumericFormat},
      {"hex beyond 32 bits", "$100000000", kStrict, "N", {"0"}, pc::dos::kInvalidNumericFormat},
      {"300 digits", std::string(300, '9'), kStrict, "N", {"0"}, pc::dos::kInvalidNumericFormat},
      {"digits and letters", "12abc", kStrict, "N", {"0"}, pc::dos::kInvalidNumericFormat},
      {"a sign alone", "+", kStrict, "N", {"0"}, pc::dos::kInvalidNumericFormat},
      {"a dollar alone", "$", kStrict, "N", {"0"}, pc::dos::kInvalidNumericFormat},
      {"a decimal point", "1.5", kStrict, "N", {"0"}, pc::dos::kInvalidNumericFormat},
      {"0x is no hex prefix", "0x10", kStrict, "N", {"0"}, pc::dos::kInvalidNumericFormat},
      {"a comma after the digits", "2400,N,8,1", kStrict, "N", {"0"}, pc::dos::kInvalidNumericFormat},
      {"blanks alone give 0 without error", "   \r\n  ", kStrict, "N", {"0"}},
      // The token is at most 32 bytes; what follows on the line is skipped with the line.
      {"a 32-byte token", std::string(31, '0') + "7\r\n8", kStrict, "NN", {"7", "8"}},
      {"a longer token counts its first 32 bytes", std::string(32, '0') + "7\r\n8", kStrict, "NN", {"0", "8"}},
      {"after an error every read does nothing", "x\r\n5\r\nname\r\n", kStrict, "NTNT", {"0", "", "0", ""},
       pc::dos::kInvalidNumericFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at a value that no row expects, so the check fails if Reads does not set it.
    int error = -1;
    EXPECT_EQ(Reads(c.bytes, c.mode, c.ops, error), c.expected);
    EXPECT_EQ(error, c.error);
  }
}

// A DoorConfig file written by a Linux editor.
TEST(TextFile, LfOnlyFileIsLinesInOneModeAndOneLineInTheOther) {
  SimMachine m;
  const std::string bytes = "GAP\nC:\\BBS\nthree\nfour\n19200\n";
  int error = -1;
  EXPECT_EQ(Reads(bytes, kLf, "TTTTN", error), (std::vector<std::string>{"GAP", "C:\\BBS", "three", "four", "19200"}));
  EXPECT_EQ(error, 0);
  // With CR ends only, the file has no line end at all: the first read returns all of it, LFs
  // included, and the second finds the end.
  EXPECT_EQ(Reads(bytes, kStrict, "TT", error), (std::vector<std::string>{bytes, ""}));
  EXPECT_EQ(error, 0);
}

TEST(TextFile, LineEndSplitAcrossTheReadBuffer) {
  SimMachine m;
  // The buffer holds 4096 bytes. After 4095 letters the CR is its last byte and the LF the first
  // of the next one; 8191 does the same one buffer later. With 4094 the pair just fits. If the
  // reader forgot the CR at the edge, the second text would be "\nb" in the strict mode and empty
  // in the LF mode.
  for (size_t before : {4095u, 4094u, 8191u}) {
    SCOPED_TRACE(before);
    const std::string bytes = std::string(before, 'a') + "\r\nb\r\n";
    int error = -1;
    EXPECT_EQ(Reads(bytes, kStrict, "TT", error), (std::vector<std::string>{std::string(255, 'a'), "b"}));
    EXPECT_EQ(Reads(bytes, kLf, "TTT", error), (std::vector<std::string>{std::string(255, 'a'), "b", ""}));
  }
}

TEST(TextFile, AskingForTheErrorClearsIt) {
  SimMachine m;
  ScratchDir dir;
  dir.Write("f.txt", "x\r\n5\r\n");
  TextFile f;
  ASSERT_EQ(TextOpen(f, "f.txt", kStrict), 0);
  // The x is no number, so this read sets the error. The refused read after it must not move on in
  // the file, or the 5 would be lost.
  EXPECT_EQ(TextReadNumber(f), 0);
  EXPECT_EQ(TextReadNumber(f), 0);  // refused: the error stands
  EXPECT_EQ(TextIOResult(f), pc::dos::kInvalidNumericFormat);
  // The first question returned the error and cleared it, so this one gives 0 and reading works
  // again.
  EXPECT_EQ(TextIOResult(f), 0);
  EXPECT_EQ(TextReadNumber(f), 5);
  // Reading the 5 also took its line end, which leaves nothing in the file.
  EXPECT_TRUE(TextEof(f));
  EXPECT_EQ(TextClose(f), 0);
}

TEST(TextFile, OpenAndDiskErrors) {
  SimMachine m;
  ScratchDir dir;
  TextFile f;
  EXPECT_EQ(TextOpen(f, "missing.txt", kStrict), pc::dos::kFileNotFound);
  EXPECT_EQ(TextOpen(f, "", kStrict), pc::dos::kFileNotFound);  // never standard input
  // Reading with no file open is harmless: the text is empty and the error is kept until asked
  // for. Closing reports its own, different code.
  EXPECT_EQ(TextReadLine(f), "");
  EXPECT_EQ(TextIOResult(f), pc::dos::kFileNotOpenForInput);
  EXPECT_EQ(TextClose(f), pc::dos::kFileNotOpen);

  dir.Write("f.txt", "line\r\n");
  // The same object is used again after failed opens; its error was already fetched above, so it
  // does not block these reads.
  ASSERT_EQ(TextOpen(f, "F.TXT", kStrict), 0);  // any letter case
  pc::dos::SetFaultInjector([](pc::dos::FileOp op, std::string_view) {
    return op == pc::dos::FileOp::kRead ? static_cast<int>(pc::dos::kDiskReadError) : 0;
  });
  EXPECT_EQ(TextReadLine(f), "");
  EXPECT_EQ(TextIOResult(f), pc::dos::kDiskReadError);
  pc::dos::SetFaultInjector(nullptr);
  // A failed read leaves the file open, so it still has to be closed, and the close succeeds.
  EXPECT_EQ(TextClose(f), 0);
}

// A line is taken a run of bytes at a time, and the read buffer holds 4096 bytes: line ends,
// Ctrl-Z and the bound must fall where they fall byte by byte, also at the buffer's edge.
TEST(TextFile, RunsAcrossTheReadBuffer) {
  SimMachine m;
  // Text that shows a byte out of place.
  auto text = [](size_t n, size_t from = 0) {
    std::string t;
    // The letters repeat every 23 bytes, and 4096 is not a multiple of 23: the second buffer
    // starts with c, not a. A lost, doubled or repeated piece at the edge therefore changes the
    // text. The second argument shifts the start, so text(3000, 7) begins with h.
    for (size_t i = from; i < from + n; ++i) t.push_back(static_cast<char>('a' + i % 23));
    return t;
  };
  const struct {
    const char* what;
    std::string bytes;
    LineEnds mode;
    // The most characters to keep from a line. The rest is still read and dropped, so with a bound
    // of 5 "abcdefgh" gives "abcde" and the next read starts at "xy". Ctrl-Z in the dropped part
    // still ends the file.
    size_t maxLength;
    // Chosen so that the last read reaches the end of the file, which is checked after the loop.
    // Some rows make one read more to show that it gives an empty text.
    int reads;
    std::vector<std::string> expected;
  } cases[] = {
      {"CR LF split by the buffer's edge", text(4095) + "\r\n" + "b", kStrict, 5000, 2, {text(4095), "b"}},
      {"CR LF split, LF mode", text(4095) + "\r\n" + "b", kLf, 5000, 3, {text(4095), "b", ""}},
      {"CR the last byte of the file", text(4095) + "\r", kStrict, 5000, 2, {text(4095), ""}},
      {"LF at the start of the second buffer", text(4096) + "\nb", kLf, 5000, 2, {text(4096), "b"}},
      {"that LF is text in the strict mode", text(4096) + "\nb", kStrict, 9000, 1, {text(4096) + "\nb"}},
      {"a line longer than the buffer", text(9000) + "\r\nx", kStrict, 10000, 2, {text(9000), "x"}},
      {"the bound inside the second buffer", text(9000) + "\r\nx", kStrict, 4100, 2, {text(4100), "x"}},
      {"the bound inside a run", "abcdefgh\r\nxy", kStrict, 5, 2, {"abcde", "xy"}},
      {"a bound of 0 takes the line and keeps nothing", "abc\rxy", kStrict, 0, 2, {"", ""}},
      {"Ctrl-Z inside a run", "abc\x1A" "def\r\ng", kStrict, 255, 2, {"abc", ""}},
      {"Ctrl-Z past the bound", "abcdefgh\x1A" "z", kStrict, 3, 2, {"abc", ""}},
      {"Ctrl-Z first in the second buffer", text(4096) + "\x1A" "z", kStrict, 5000, 2, {text(4096), ""}},
      {"Ctrl-Z last in the first buffer", text(4095) + "\x1A" "z", kStrict, 5000, 2, {text(4095), ""}},
      {"Ctrl-Z after a CR on the buffer's edge", text(4095) + "\r\x1A", kStrict, 5000, 2, {text(4095), ""}},
      {"lone LFs in a long run, LF mode", text(3000) + "\n" + text(3000, 7) + "\n", kLf, 5000, 3,
       {text(3000), text(3000, 7), ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("f.txt", c.bytes);
    TextFile f;
    ASSERT_EQ(TextOpen(f, "f.txt", c.mode), 0);
    std::vector<std::string> lines;
    for (int i = 0; i < c.reads; ++i) lines.push_back(TextReadLine(f, c.maxLength));
    EXPECT_EQ(lines, c.expected);
    EXPECT_TRUE(TextEof(f));
    EXPECT_EQ(TextIOResult(f), 0);
    EXPECT_EQ(TextClose(f), 0);
  }
}

// A read that fails between two buffers of one line: the line so far, then the error.
TEST(TextFile, ReadErrorInsideALine) {
  SimMachine m;
  ScratchDir dir;
  std::string bytes;
  for (int i = 0; i < 6000; ++i) bytes.push_back(static_cast<char>('a' + i % 23));
  dir.Write("f.txt", bytes + "\r\nnext\r\n");
  TextFile f;
  ASSERT_EQ(TextOpen(f, "f.txt", kStrict), 0);
  int reads = 0;
  pc::dos::SetFaultInjector([&reads](pc::dos::FileOp op, std::string_view) {
    // Only the second read from the file fails. The first has filled the buffer with 4096 of the
    // line's 6000 letters.
    return op == pc::dos::FileOp::kRead && ++reads == 2 ? static_cast<int>(pc::dos::kDiskReadError) : 0;
  });
  // The part read before the failure is returned, not thrown away, so a caller can't tell a cut
  // line from a whole one without asking for the error.
  EXPECT_EQ(TextReadLine(f, 8000), bytes.substr(0, 4096));
  // The injector would let a third read from the file through, so this empty text comes from the
  // standing error alone.
  EXPECT_EQ(TextReadLine(f, 8000), "");  // refused while the error stands
  EXPECT_EQ(TextIOResult(f), pc::dos::kDiskReadError);
  pc::dos::SetFaultInjector(nullptr);
  EXPECT_EQ(TextClose(f), 0);
}

// Here the whole text must be the number. Blanks in front are allowed, but a blank behind or a tab
// in front makes it 0, unlike a number read from a file. There is no error to ask for, so a real 0
// and a text that is no number look the same to the caller.
TEST(TextFile, WholeTextAsNumber) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"5", 5},      {"  5", 5},  {"-12", -12}, {"+7", 7},     {"$1F", 31}, {"0", 0},
      {"", 0},       {" ", 0},    {"4 ", 0},    {"\t4", 0},    {"A", 0},    {"12a", 0},
      {"Local", 0},  {"$", 0},    {"-", 0},     {"2147483648", 0}, {"2147483647", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << "'" << c.text << "'";
}

}  // namespace
