// Every failure message of the seven readers, file names in any case, and files with
// the line ends that BBS packages on Linux write.
#include <gtest/gtest.h>

#include <map>

#include "app/check.h"
#include "door/state/door_state.h"
#include "drop_test.h"
#include "pc/dos_files.h"

namespace {

using droptest::DropRun;
using droptest::Fixture;
using droptest::Record;

struct BbsType {
  const char* keyword;
  const char* shown;           // the name in the messages
  const char* readError;       // the whole read-error message for C:\BBS
  std::vector<std::pair<std::string, std::string>> files;  // name -> bytes of a good set
  // Written over files[0], so readError must name that file.
  std::string unreadable;      // a file that gives the read error (for the first file)
};

// Record number 1 makes a USERS file of a single 400-byte record enough for a good set.
std::string PcBoardSys() { return Record(128).Put16(23, 1).Put(18, " 2400").bytes; }

std::vector<BbsType> Types() {
  // The unreadable texts put a word such as HIGH or FAST on a line where a number belongs. For PCB
  // it is 100 bytes, too short for the 128-byte record.
  return {
      {"GAP", "DOOR.SYS", "\xFE ERROR: Could not read from file: C:\\BBS\\DOOR.SYS",
       {{"DOOR.SYS", Fixture("DOOR.SYS")}}, "COM1:\r\n2400\r\n\r\nNODE\r\n"},
      {"RBBS", "DORINFO1.DEF", "\xFE ERROR reading from file: C:\\BBS\\DORINFO1.DEF",
       {{"DORINFO1.DEF", Fixture("DORINFO1.DEF")}}, "\r\n\r\n\r\nCOM1\r\nFAST\r\n"},
      {"WC", "CALLINFO.BBS", "\xFE ERROR reading from file: C:\\BBS\\CALLINFO.BBS!",
       {{"CALLINFO.BBS", Fixture("CALLINFO.BBS")}}, "NAME\r\n0\r\nCITY\r\nHIGH\r\n"},
      {"SF", "SFDOORS.DAT", "\xFE ERROR reading from file: C:\\BBS\\SFDOORS.DAT!",
       {{"SFDOORS.DAT", Fixture("SFDOORS.DAT")}}, "1\r\nNAME\r\n\r\n\r\nFAST\r\n"},
      {"PCB", "PCBOARD.SYS", "\xFE ERROR reading from file: C:\\BBS\\PCBOARD.SYS!",
       {{"PCBOARD.SYS", PcBoardSys()}, {"USERS", Record(400).bytes}}, std::string(100, ' ')},
      {"TRIBBS", "TRIBBS.SYS", "\xFE ERROR reading from file: C:\\BBS\\TRIBBS.SYS!",
       {{"TRIBBS.SYS", Fixture("TRIBBS.SYS")}}, "1\r\nNAME\r\n\r\nHIGH\r\n"},
      {"WWIV", "CHAIN.TXT", "\xFE ERROR reading from file: C:\\BBS\\CHAIN.TXT!",
       {{"CHAIN.TXT", Fixture("CHAIN.TXT")}}, "1\r\nA\r\nN\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nHIGH\r\n"},
  };
}

// Runs the reader itself, so the files and any fault injector must be in place before the call. A
// fatal message still ends with exit code 0, which is why the two beeps and the screen row are
// what tell failure from success.
void ExpectFatal(DropRun& run, const std::string& message) {
  EXPECT_EQ(run.Read(), 0);
  EXPECT_EQ(run.m.sim.beeps, 2);
  EXPECT_EQ(run.Message(), message);
  EXPECT_EQ(run.m.RowText(2), "");  // the message and its line end, nothing more
}

TEST(DropFileFailures, MissingFile) {
  for (const BbsType& t : Types()) {
    SCOPED_TRACE(t.keyword);
    DropRun run(t.keyword);
    // Nothing is dropped here, so for PCB this also shows that PCBOARD.SYS is reported ahead of
    // USERS when both are missing.
    ExpectFatal(run, std::string("\xFE ERROR: C:\\BBS\\") + t.shown + " not found!");
  }
}

TEST(DropFileFailures, PcBoardNeedsUsersToo) {
  DropRun run("PCB");
  run.Drop("PCBOARD.SYS", PcBoardSys());
  ExpectFatal(run, "\xFE ERROR: C:\\BBS\\USERS not found!");
}

TEST(DropFileFailures, DirectoryIsShownInCapitals) {
  DropRun run("GAP");
  run.dir.Write("door.cfg", "GAP\r\nc:\\bbs\\node\xE9\r\n");  // é stays as it is
  ExpectFatal(run, "\xFE ERROR: C:\\BBS\\NODE\xE9\\DOOR.SYS not found!");
}

// The existence test opens the file once; the second open is the read, and it fails.
void FailSecondOpenOf(const std::string& lowerName) {
  // The count lives on the heap because the injector outlives this function; a reference to a
  // local would dangle once it returns.
  auto opens = std::make_shared<int>(0);
  pc::dos::SetFaultInjector([opens, lowerName](pc::dos::FileOp op, std::string_view path) {
    std::string lower(path);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The name is compared with the end of the path, so the directory in front does not matter.
    // The increment stands last in the && chain, so other operations and other files never advance
    // the count. Exactly the second matching open is refused; a third would go through.
    if (op == pc::dos::FileOp::kOpen && lower.size() >= lowerName.size() &&
        lower.compare(lower.size() - lowerName.size(), lowerName.size(), lowerName) == 0 && ++*opens == 2)
      return static_cast<int>(pc::dos::kAccessDenied);
    return 0;
  });
}

TEST(DropFileFailures, FileThatCannotBeOpened) {
  std::vector<std::pair<std::string, std::string>> cases;  // keyword, name that fails
  for (const BbsType& t : Types()) cases.emplace_back(t.keyword, t.shown);
  // USERS is no type's shown name, so the loop above misses it. With it, PCB is run twice, once
  // for each of its files.
  cases.emplace_back("PCB", "USERS");
  for (const auto& [keyword, name] : cases) {
    SCOPED_TRACE(name);
    DropRun run(keyword);
    // The whole good set is dropped, so the refused open is the one thing that can go wrong in the
    // run.
    for (const BbsType& t : Types())
      if (t.keyword == keyword)
        for (const auto& [file, bytes] : t.files) run.Drop(file, bytes);
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    FailSecondOpenOf(lower);
    ExpectFatal(run, "\xFE ERROR opening file:  C:\\BBS\\" + name + "!");
    // The injector stays installed until replaced. Clearing it lets the next case start without
    // this one's fault and count.
    pc::dos::SetFaultInjector(nullptr);
  }
}

TEST(DropFileFailures, UnreadableContent) {
  for (const BbsType& t : Types()) {
    SCOPED_TRACE(t.keyword);
    DropRun run(t.keyword);
    for (const auto& [file, bytes] : t.files) run.Drop(file, bytes);
    // The other files of the set stay good, so with PCB the error has to come from PCBOARD.SYS and
    // not from USERS.
    run.Drop(t.files[0].first, t.unreadable);
    ExpectFatal(run, t.readError);
  }
}

TEST(DropFileFailures, DiskErrorsOnReadOrClose) {
  for (const pc::dos::FileOp op : {pc::dos::FileOp::kRead, pc::dos::FileOp::kClose}) {
    for (const BbsType& t : Types()) {
      SCOPED_TRACE(std::string(t.keyword) + (op == pc::dos::FileOp::kRead ? " read" : " close"));
      DropRun run(t.keyword);
      for (const auto& [file, bytes] : t.files) run.Drop(file, bytes);
      // The DoorConfig file is read and closed first; the fault hits the drop file.
      auto seen = std::make_shared<int>(0);
      pc::dos::SetFaultInjector([seen, op](pc::dos::FileOp o, std::string_view path) {
        // The first counted open is an existence test, and its own close must pass, or the file
        // would not get as far as being read. Faults therefore start once a second open has been
        // seen, and from then on every operation of the chosen kind fails.
        if (o == pc::dos::FileOp::kOpen && path != "door.cfg") ++*seen;
        return (o == op && *seen >= 2) ? static_cast<int>(pc::dos::kDiskReadError) : 0;
      });
      ExpectFatal(run, t.readError);
      pc::dos::SetFaultInjector(nullptr);
    }
  }
}

std::string Lower(std::string s) {
  // tolower takes an int in the range of unsigned char; a byte such as E9 in a signed char would
  // be negative and give undefined behaviour without the inner cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Runs one good set on a fresh machine, after passing each file name and its content through the
// two functions, and returns the whole state as JSON. Comparing two such strings checks every
// field the JSON holds at once, with no list of fields to keep up here.
std::string StateAfter(const BbsType& t, const std::function<std::string(const std::string&)>& name,
                       const std::function<std::string(const std::string&)>& bytes) {
  DropRun run(t.keyword);
  for (const auto& [file, content] : t.files) run.Drop(name(file), bytes(content));
  EXPECT_EQ(run.Read(), 0);
  EXPECT_FALSE(run.Failed()) << run.Message();
  return DoorStateJson();
}

TEST(DropFileNames, AnyLetterCaseFindsTheFile) {
  for (const BbsType& t : Types()) {
    SCOPED_TRACE(t.keyword);
    const auto same = [](const std::string& s) { return s; };
    // The names as listed are the yardstick; both other spellings must give the same state.
    const std::string capitals = StateAfter(t, same, same);
    EXPECT_EQ(StateAfter(t, Lower, same), capitals);
    // Lowers the first letter alone, so DOOR.SYS becomes dOOR.SYS.
    const auto mixed = [](const std::string& s) { return Lower(s.substr(0, 1)) + s.substr(1); };
    EXPECT_EQ(StateAfter(t, mixed, same), capitals);
  }
}

// BBS packages on Linux end lines with a bare LF; old ones with CR alone.
TEST(DropFileLineEnds, LfAndCrOnlyFilesReadLikeCrLf) {
  for (const BbsType& t : Types()) {
    if (std::string(t.keyword) == "PCB") continue;  // binary records
    SCOPED_TRACE(t.keyword);
    const auto same = [](const std::string& s) { return s; };
    const auto replaceEnds = [](const char* end) {
      return [end](const std::string& s) {
        std::string out;
        // Every line gets the new end, the last one too, and empty lines stay, so line numbers do
        // not shift.
        for (const std::string& line : droptest::SplitLines(s)) out += line + end;
        return out;
      };
    };
    const std::string crlf = StateAfter(t, same, same);
    EXPECT_EQ(StateAfter(t, same, replaceEnds("\n")), crlf);
    EXPECT_EQ(StateAfter(t, same, replaceEnds("\r")), crlf);
  }
}

}  // namespace
