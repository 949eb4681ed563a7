// PCBOARD.SYS and USERS: fixed records, little-endian numbers, the record-number bounds.
#include <gtest/gtest.h>

#include "app/check.h"
#include "door/dropfiles/dropfiles.h"
#include "door/state/door_state.h"
#include "drop_test.h"
#include "pc/dos_files.h"

namespace {

using droptest::DropRun;
using droptest::Record;

// A good PCBOARD.SYS that the cases below alter byte by byte. Offsets count from 0, and whatever
// is not put stays blank. The default record number 2 is neither the first nor the last of the
// three users that the tests write.
Record Board(int userRecord = 2) {
  Record r(128);
  r.Put(0, "-1").Put(2, " 0");                 // display, printer: not read
  r.Put(9, "-1");                              // error-correction flag "-1": its second character
  r.Put(11, "Y");                              // graphics
  r.Put(18, " 9600");                          // rate, blank-padded
  r.Put16(23, userRecord);                     // caller's record in USERS, from 1
  r.Put(25, "JOHN");                           // first name: not read
  r.Put(40, "HUNTER2     ");                   // the caller's password: never read
  // The name field is 25 bytes, 84 to 108, and ends right before the minutes at 109. The blanks
  // behind the name come from the record's fill.
  r.Put(84, "  JOHN SMITH");                   // name, blanks both sides
  r.Put16(109, 90);                            // minutes left
  r.PutByte(111, 3);                           // node
  // The port is a character, '2' for port 2, while the node at 111 is the raw byte value.
  r.PutByte(125, '2');                         // port digit
  return r;
}

Record User(const std::string& city, int security) {
  Record r(400);
  r.Put(0, "JOHN SMITH");
  r.Put(25, city);
  r.Put(49, "HUNTER2");   // password field of the caller file: never read
  r.Put(61, "217-555-0142 ");
  r.PutByte(107, security);
  return r;
}

// Each record carries its own number: record 2 has "CITY 2" and security 102, so a test can tell
// which one was read. The extra bytes make a partial record at the end; 3 records and 200 bytes
// are 1400 bytes, or three and a half records.
std::string Users(int records, size_t extraBytes = 0) {
  std::string file;
  for (int i = 1; i <= records; ++i) file += User("CITY " + std::to_string(i), 100 + i).bytes;
  return file + std::string(extraBytes, 'x');
}

TEST(PcBoard, RecordsGiveTheFields) {
  DropRun run("PCB");
  run.Drop("PCBOARD.SYS", Board(2).bytes);
  run.Drop("USERS", Users(3));
  EXPECT_EQ(run.Read(), 0);
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.ComPort, 2);
  EXPECT_TRUE(DoorState.ErrorCorrected);
  EXPECT_EQ(DoorState.NodeNumber, 3);
  EXPECT_EQ(DoorState.BaudRate, 9600);
  EXPECT_EQ(DoorState.UserName, "JOHN SMITH");
  EXPECT_EQ(DoorState.UserAlias, "JOHN SMITH");
  EXPECT_EQ(DoorState.UserCity, "CITY 2");
  EXPECT_TRUE(DoorState.AnsiGraphics);
  EXPECT_EQ(DoorState.SecurityLevel, 102);
  EXPECT_EQ(DoorState.MinutesAllowed, 90);
  EXPECT_EQ(DoorState.UserPhone, "217-555-0142");
  // The password text stands in both records, so its absence from the JSON shows that neither copy
  // reached the state.
  EXPECT_EQ(DoorStateJson().find("HUNTER2"), std::string::npos);
}

TEST(PcBoard, FieldCases) {
  // Each change works on a good Board with three users behind it. Texts with zero bytes are built
  // with an explicit length, since a plain literal would stop at the first zero. Minutes of -3 are
  // stored as FD FF and must come back signed, while node byte 255 must not turn into -1.
  const struct {
    const char* what;
    std::function<void(Record&)> change;
    std::function<void()> expect;
  } cases[] = {
      {"rate 2400 and a blank", [](Record& r) { r.Put(18, "2400 "); }, [] { EXPECT_EQ(DoorState.BaudRate, 2400); }},
      {"rate Local", [](Record& r) { r.Put(18, "Local"); }, [] { EXPECT_EQ(DoorState.BaudRate, 0); }},
      {"a zero byte in the rate is no number", [](Record& r) { r.Put(18, std::string("240\0 ", 5)); },
       [] { EXPECT_EQ(DoorState.BaudRate, 0); }},
      {"a name filling all 25 bytes", [](Record& r) { r.Put(84, "ABCDEFGHIJKLMNOPQRSTUVWXY"); },
       [] { EXPECT_EQ(DoorState.UserName, "ABCDEFGHIJKLMNOPQRSTUVWXY"); }},
      {"zero bytes are no blanks", [](Record& r) { r.Put(84, std::string("JOHN\0\0", 6) + std::string(19, ' ')); },
       [] { EXPECT_EQ(DoorState.UserName, std::string("JOHN\0\0", 6)); }},
      {"port digit 0", [](Record& r) { r.PutByte(125, '0'); }, [] { EXPECT_EQ(DoorState.ComPort, 0); }},
      {"error-correction blank", [](Record& r) { r.PutByte(10, ' '); }, [] { EXPECT_FALSE(DoorState.ErrorCorrected); }},
      {"error-correction 0", [](Record& r) { r.PutByte(10, '0'); }, [] { EXPECT_FALSE(DoorState.ErrorCorrected); }},
      {"graphics y in small letters", [](Record& r) { r.PutByte(11, 'y'); }, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"negative minutes", [](Record& r) { r.Put16(109, -3); }, [] { EXPECT_EQ(DoorState.MinutesAllowed, -3); }},
      {"node 255 is unsigned", [](Record& r) { r.PutByte(111, 255); }, [] { EXPECT_EQ(DoorState.NodeNumber, 255); }},
      {"record number 1 reads the first 400 bytes", [](Record& r) { r.Put16(23, 1); },
       [] { EXPECT_EQ(DoorState.UserCity, "CITY 1"); EXPECT_EQ(DoorState.SecurityLevel, 101); }},
      {"record number 3, the last", [](Record& r) { r.Put16(23, 3); }, [] { EXPECT_EQ(DoorState.UserCity, "CITY 3"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DropRun run("PCB");
    // Built anew for each case, so one case's change cannot reach the next.
    Record board = Board();
    c.change(board);
    run.Drop("PCBOARD.SYS", board.bytes);
    run.Drop("USERS", Users(3));
    EXPECT_EQ(run.Read(), 0);
    EXPECT_FALSE(run.Failed()) << run.Message();
    c.expect();
  }
}

TEST(PcBoard, LongerFilesCountOnlyTheirFirst128Bytes) {
  DropRun run("PCB");
  run.Drop("PCBOARD.SYS", Board().bytes + "Z");  // 129 bytes
  // Record 2 lies whole at bytes 400 to 799, so the half record at the end does no harm.
  run.Drop("USERS", Users(3, 200));
  EXPECT_EQ(run.Read(), 0);
  EXPECT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.UserName, "JOHN SMITH");
}

TEST(PcBoard, RecordBoundsAndShortFiles) {
  // Record n needs bytes (n-1)*400 up to n*400-1. Record 4 thus ends at byte 1599, which a file of
  // 1400 bytes does not reach, so a partial record counts as a read error. The message column
  // holds just the file name that ends the error text.
  const struct {
    const char* what;
    std::string board;
    std::string users;
    const char* message;
  } cases[] = {
      {"record number 0", Board(0).bytes, Users(3), "USERS!"},
      {"record number -1", Board(-1).bytes, Users(3), "USERS!"},
      {"record 4 of 3", Board(4).bytes, Users(3), "USERS!"},
      {"record 4 of 3.5 records", Board(4).bytes, Users(3, 200), "USERS!"},
      {"record 32767 far past the end", Board(32767).bytes, Users(3), "USERS!"},
      {"an empty USERS", Board(1).bytes, "", "USERS!"},
      {"a PCBOARD.SYS of 127 bytes", Board().bytes.substr(0, 127), Users(3), "PCBOARD.SYS!"},
      {"an empty PCBOARD.SYS", "", Users(3), "PCBOARD.SYS!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DropRun run("PCB");
    run.Drop("PCBOARD.SYS", c.board);
    run.Drop("USERS", c.users);
    EXPECT_EQ(run.Read(), 0);
    EXPECT_EQ(run.m.sim.beeps, 2);
    EXPECT_EQ(run.Message(), std::string("\xFE ERROR reading from file: C:\\BBS\\") + c.message);
    // No field is set before both records are in.
    EXPECT_EQ(DoorState.UserName, "");
    // Board carries node 3, so a 1 here shows that the value from before the read still stands,
    // even where PCBOARD.SYS itself was good.
    EXPECT_EQ(DoorState.NodeNumber, 1);
    EXPECT_TRUE(DoorState.AnsiGraphics);
  }
}

TEST(PcBoard, MissingUsersStopsBeforePcBoardSysIsOpened) {
  DropRun run("PCB");
  run.Drop("PCBOARD.SYS", Board().bytes);
  int opens = 0;
  pc::dos::SetFaultInjector([&opens](pc::dos::FileOp op, std::string_view path) {
    // The comparison is case-sensitive, so it counts opens whose path arrives with the name in
    // small letters.
    if (op == pc::dos::FileOp::kOpen && path.find("pcboard.sys") != std::string_view::npos) ++opens;
    return 0;
  });
  EXPECT_EQ(run.Read(), 0);
  // The injector holds a reference to the local count, so it must be gone before the test returns.
  pc::dos::SetFaultInjector(nullptr);
  EXPECT_EQ(run.Message(), "\xFE ERROR: C:\\BBS\\USERS not found!");
  EXPECT_EQ(opens, 1);  // the existence test alone, not the read
}

TEST(PcBoard, TrimSpacesRemovesBlanksOnly) {
  EXPECT_EQ(TrimSpaces("  JOHN SMITH   "), "JOHN SMITH");
  EXPECT_EQ(TrimSpaces("     "), "");
  EXPECT_EQ(TrimSpaces(""), "");
  EXPECT_EQ(TrimSpaces("\tA \t"), "\tA \t");
  // Five bytes go in: blank, zero, A, zero, blank. The outer blanks go and the three bytes between
  // them stay, because a zero byte is not a blank.
  EXPECT_EQ(TrimSpaces(std::string(" \0A\0 ", 5)), std::string("\0A\0", 3));
}

}  // namespace
