// The door's outbox after a save, export of it as a packet, and check's one line per
// problem.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <thread>

#include <filesystem>
#include <string>
#include <vector>

#include "app/board_files.h"
#include "app/event_log.h"
#include "app/ibbs/ibbs_commands.h"
#include "app/ibbs/ibbs_config.h"
#include "app/ibbs/outbox.h"
#include "child_process.h"
#include "ftn_fixtures.h"
#include "pc/dos_files.h"
#include "sim_machine.h"

namespace {

using namespace ibbstest;
using skribtest::ScratchDir;

// PacketDir and the import area are absolute paths under the current directory at the moment of
// the call. The tests expect them inside their ScratchDir, so the ScratchDir has to exist before
// this is called. `extra` goes in as further lines at the end and needs its own CR LF.
std::string Config(const std::string& extra = "") {
  const std::string here = std::filesystem::current_path().string();
  return "Address=21:1/100\r\nUplink=21:2/200\r\nPacketPassword=secret\r\nPacketDir=" + here +
         "/pkt\r\nImport=msgdir:" + here + "/area\r\nSystemName=Node A\r\nOrigin=The wall at Node A\r\n" + extra;
}

// Saves through AppendEntry, so a shared wall queues the entry in skrib.out in the same call.
// Returns AppendEntry's code, 0 when the entry is on the board; the count it hands back is not
// used here.
int Save(const std::string& text, const std::string& name) {
  SkribEntry e;
  e.Text = text;
  e.Name = name;
  int countBefore = 0;
  return AppendEntry(e, countBefore);
}

// A failed read is reported with EXPECT, which lets the caller go on with whatever was filled in,
// so tests check the size before they index.
std::vector<ibbs::OutboxEntry> Outbox() {
  std::vector<ibbs::OutboxEntry> entries;
  EXPECT_EQ(ibbs::ReadOutbox("", entries), 0);
  return entries;
}

// Runs export on the current directory and returns its exit code. `said` is cleared first, so one
// string serves several exports. The lines are joined without a separator, and each error line
// gets "error: " in front, so a comparison with the whole of `said` also proves that no error was
// reported.
int Export(std::string& said) {
  std::vector<std::string> out, err;
  const int code = ibbs::IbbsExport("", out, err);
  said.clear();
  for (const std::string& l : out) said += l;
  for (const std::string& l : err) said += "error: " + l;
  return code;
}

// The outbox has to hold the same text as Skrib.dat, not the text as typed. ESC and BEL are
// dropped while the printable "[31m" after ESC stays, and 90 characters are cut to 79. Two saves
// in quick succession still need different ids.
TEST(Outbox, ASaveOnASharedWallQueuesTheEntryAsStored) {
  ScratchDir dir;
  dir.Write("skribibs.cfg", Config());
  ASSERT_EQ(Save("hello\x1b[31m |04world\x07", "JOHN Q SMITH"), 0);
  ASSERT_EQ(Save(std::string(90, 'y'), "ANN"), 0);
  const std::vector<ibbs::OutboxEntry> out = Outbox();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].text, "hello[31m |04world");  // as the board keeps it: control bytes out
  EXPECT_EQ(out[0].name, "JOHN Q SMITH");
  EXPECT_EQ(out[1].text, std::string(79, 'y'));
  EXPECT_NE(out[0].id, out[1].id);
  EXPECT_GT(out[0].time, 1600000000);
  EXPECT_EQ(dir.Read("Skrib.dat"), "hello[31m |04world\r\nJOHN Q SMITH\r\n" + std::string(79, 'y') + "\r\nANN\r\n");
}

// Four ways of having no address: no file at all, a file without the Address key, the key
// commented out, and the key with an empty value. The cast gives the null entry the same type as
// the strings, without which the braced list has no single element type to loop over.
TEST(Outbox, NothingIsQueuedWhenTheWallIsNotShared) {
  for (const char* config : {static_cast<const char*>(nullptr), "Uplink=21:2/200\r\n", "; Address=21:1/100\r\n", "Address=\r\n"}) {
    SCOPED_TRACE(config ? config : "no skribibs.cfg");
    ScratchDir dir;
    if (config) dir.Write("skribibs.cfg", config);
    ASSERT_EQ(Save("text", "name"), 0);
    EXPECT_FALSE(dir.Exists("skrib.out"));
    EXPECT_EQ(dir.Read("Skrib.dat"), "text\r\nname\r\n");
  }
}

// Whatever goes wrong with the outbox, the save stands and the event log says why.
TEST(Outbox, AFailureIsLoggedAndTheSaveStands) {
  using pc::dos::FileOp;
  // Each row fails one kind of file operation on paths that contain `path`; an empty `path`
  // matches any file. `logged` is the text the event log must hold afterwards.
  const struct {
    const char* name;
    FileOp op;
    const char* path;  // the file whose operation fails
    const char* logged;
  } cases[] = {
      {"skribibs.cfg unreadable", FileOp::kOpen, "skribibs.cfg", "cannot read skribibs.cfg"},
      {"skrib.out unreadable", FileOp::kOpen, "skrib.out", "cannot read skrib.out"},
      {"the new outbox cannot be made", FileOp::kCreate, "skribout.new", "cannot write skrib.out"},
      {"the disk fills", FileOp::kWrite, "", "cannot write skrib.out"},
      {"the rename fails", FileOp::kRename, "skribout.new", "cannot write skrib.out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    dir.Write("skribibs.cfg", Config());
    dir.Write("skrib.out", "1700000000\tolder\tan older entry\tANN\r\n");
    std::string error;
    ASSERT_TRUE(OpenEventLog(dir.path() + "/skrib.log", error)) << error;
    // Faults start only after the board's own save is complete, which shows as the rename of
    // skrib.new. That rename sets the flag and still goes through; without this phase the "disk
    // fills" row, which matches every file, would break the board's save instead of the outbox's.
    bool boardWritten = false;
    pc::dos::SetFaultInjector([&](FileOp op, std::string_view path) {
      if (!boardWritten) {
        boardWritten = op == FileOp::kRename && path.find("skrib.new") != std::string_view::npos;
        return 0;  // the board's own save goes through
      }
      // Returning 0 lets the operation proceed; any other value is the error it fails with. A
      // failed write gets the disk error, failed opens, creates and renames get access denied.
      if (op != c.op) return 0;
      if (*c.path && path.find(c.path) == std::string_view::npos) return 0;
      return op == FileOp::kWrite ? int{pc::dos::kDiskWriteError} : int{pc::dos::kAccessDenied};
    });
    const int saved = Save("kept", "BOB");
    // The injector holds references to `c` and `boardWritten`, so it has to be removed before they
    // go out of scope. The log is closed before it is read back below.
    pc::dos::SetFaultInjector(nullptr);
    CloseEventLog();
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(dir.Read("Skrib.dat"), "kept\r\nBOB\r\n");
    EXPECT_NE(dir.Read("skrib.log").find(c.logged), std::string::npos) << dir.Read("skrib.log");
    EXPECT_EQ(dir.Read("skrib.out"), "1700000000\tolder\tan older entry\tANN\r\n");  // untouched
    EXPECT_FALSE(dir.Exists("skribout.new"));
  }
}

TEST(Outbox, KeepsTheNewest512) {
  ScratchDir dir;
  dir.Write("skribibs.cfg", Config());
  std::string lines;
  // Fills the outbox to its limit with id0 to id511. The two malformed lines added after them must
  // not count as entries: with the save there are 513 valid ones, so just t0 is dropped and t1
  // becomes the oldest.
  for (int i = 0; i < 512; ++i) lines += "1700000000\tid" + std::to_string(i) + "\tt" + std::to_string(i) + "\tn\r\n";
  dir.Write("skrib.out", lines + "garbage line\r\n1\t2\r\n");
  ASSERT_EQ(Save("newest", "n"), 0);
  const auto out = Outbox();
  ASSERT_EQ(out.size(), 512u);
  EXPECT_EQ(out.front().text, "t1");
  EXPECT_EQ(out.back().text, "newest");
}

// Three saves give two messages: the name "troll" matches Twits=Troll whatever the case, and that
// entry leaves the outbox without being sent.
TEST(Export, TheOutboxBecomesOnePacket) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() + "/pkt");
  dir.Write("skribibs.cfg", Config("Twits=Troll\r\n"));
  ASSERT_EQ(Save("first |04post", "JOHN Q SMITH"), 0);
  ASSERT_EQ(Save("spam", "troll"), 0);
  ASSERT_EQ(Save("second", "A VERY LONG NAME THAT DOES NOT FIT THE FIELD OF 36"), 0);
  std::string said;
  ASSERT_EQ(Export(said), 0) << said;
  std::string packetPath = OnlyFile(dir.path() + "/pkt", ".pkt");
  ASSERT_FALSE(packetPath.empty());
  packetPath = dir.path() + "/pkt/" + std::filesystem::path(packetPath).filename().string();  // as PacketDir names it
  EXPECT_EQ(said, "exported 2 entries to " + packetPath + " (1 entry by twits dropped)");
  EXPECT_TRUE(Outbox().empty());
  EXPECT_EQ(OnlyFile(dir.path() + "/pkt", ".tmp"), "");
  Packet p;
  ASSERT_TRUE(ParsePacket(ReadFile(packetPath), p));
  EXPECT_TRUE(p.endsWell);
  // The password field is eight bytes, filled up with NULs. The explicit length 8 is needed
  // because a string built from the literal alone would end at the first NUL.
  EXPECT_EQ(p.header.substr(26, 8), std::string("secret\0\0", 8));
  EXPECT_EQ(Le16(p.header, 2), 200u);  // to the uplink
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[0].fromName, "JOHN Q SMITH");
  // A field of 36 bytes leaves 35 characters once its closing NUL is counted. The full name still
  // travels in the Author line of the text, which is checked further down.
  EXPECT_EQ(p.messages[1].fromName, std::string("A VERY LONG NAME THAT DOES NOT FIT THE FIELD OF 36").substr(0, 35));
  EXPECT_EQ(p.messages[0].toName, "IBBS1LINE");
  EXPECT_EQ(p.messages[0].subject, "InterBBS Oneliner");
  const std::string& t = p.messages[0].text;
  EXPECT_EQ(t.rfind("AREA:FSX_DAT\r\x01MSGID: 21:1/100 ", 0), 0u) << t;
  EXPECT_NE(t.find("\rAuthor: JOHN Q SMITH\rSource: Node A\rOneliner: first |04post\r--- Skrib "), std::string::npos) << t;
  EXPECT_NE(t.find("\r * Origin: The wall at Node A (21:1/100)\r"), std::string::npos) << t;
  EXPECT_NE(p.messages[1].text.find("\rAuthor: A VERY LONG NAME THAT DOES NOT FIT THE FIELD OF 36\r"), std::string::npos);

  // Serials only grow: from one message to the next, and from one export to the next.
  const auto serialOf = [](const std::string& text) {
    // "MSGID: 21:1/100 " is 16 characters long, so the serial's eight hex digits start at `at` +
    // 16.
    const size_t at = text.find("MSGID: 21:1/100 ");
    return std::stoul(text.substr(at + 16, 8), nullptr, 16);
  };
  const unsigned long first = serialOf(p.messages[0].text), second = serialOf(p.messages[1].text);
  EXPECT_EQ(second, first + 1);
  // With the first packet gone, the empty export can be shown to write none, and OnlyFile later
  // finds the third save's packet alone.
  std::filesystem::remove(packetPath);
  ASSERT_EQ(Export(said), 0);
  EXPECT_EQ(said, "nothing to export");
  EXPECT_EQ(OnlyFile(dir.path() + "/pkt", ".pkt"), "");
  ASSERT_EQ(Save("third", "ANN"), 0);
  ASSERT_EQ(Export(said), 0) << said;
  ASSERT_TRUE(ParsePacket(ReadFile(OnlyFile(dir.path() + "/pkt", ".pkt")), p));
  ASSERT_EQ(p.messages.size(), 1u);
  // Within one export the serials are consecutive, but between exports only growth is required, so
  // this does not test for second + 1.
  EXPECT_GT(serialOf(p.messages[0].text), second);
}

// A packet waiting under the name export would take is never overwritten; the serial
// goes on from the one kept in skrib.ibs.
TEST(Export, NoPacketIsOverwritten) {
  // The stored serial is f0000000, so the one message gets f0000001. The packet would take the
  // same name, but f0000001.pkt exists, so it becomes f0000002.pkt. Skipping a name does not use
  // up a serial: skrib.ibs ends at f0000001.
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() + "/pkt");
  dir.Write("skribibs.cfg", Config());
  dir.Write("skrib.ibs", "serial=4026531840\r\n");  // f0000000, past any clock
  dir.Write("pkt/f0000001.pkt", "the tosser has not taken me yet");
  ASSERT_EQ(Save("waiting", "ANN"), 0);
  std::string said;
  ASSERT_EQ(Export(said), 0) << said;
  EXPECT_EQ(said, "exported 1 entry to " + dir.path() + "/pkt/f0000002.pkt");
  EXPECT_EQ(dir.Read("pkt/f0000001.pkt"), "the tosser has not taken me yet");
  Packet p;
  ASSERT_TRUE(ParsePacket(dir.Read("pkt/f0000002.pkt"), p));
  ASSERT_EQ(p.messages.size(), 1u);
  EXPECT_NE(p.messages[0].text.find("\x01MSGID: 21:1/100 f0000001\r"), std::string::npos);
#ifndef _WIN32  // on Windows the folder's ACL is what the packet gets
  struct stat st;
  ASSERT_EQ(::stat((dir.path() + "/pkt/f0000002.pkt").c_str(), &st), 0);
  // No permission bit may be set for users outside the file's owner and group.
  EXPECT_EQ(st.st_mode & 0007, 0u);  // it holds the packet password
#endif
  ibbs::IbbsState state;
  ASSERT_EQ(ibbs::ReadIbbsState("", state), 0);
  EXPECT_EQ(state.serial, 0xf0000001u);
}

// A door's node: the saves numbered second, a millisecond apart, as node <first>.
SKRIB_CHILD_ROLE(SavingNode) {
  // Takes the node number and the number of saves. Each text, such as "n2 s7", is unique across
  // all nodes, which lets the parent count how often each one was sent. The first failed save ends
  // the child with 1, which the parent reports.
  const int n = std::stoi(args.at(0)), saves = std::stoi(args.at(1));
  for (int i = 0; i < saves; ++i) {
    if (Save("n" + std::to_string(n) + " s" + std::to_string(i), "node " + std::to_string(n)) != 0) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

// Doors saving on four nodes while export runs again and again: every entry goes out in
// exactly one packet, none is lost between a read of the outbox and its emptying.
TEST(Export, BesideSavingNodesNothingIsLostOrSentTwice) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() + "/pkt");
  dir.Write("skribibs.cfg", Config());
  constexpr int kNodes = 4, kSaves = 25;
  skribtest::ChildProcess nodes[kNodes];
  for (int n = 0; n < kNodes; ++n) ASSERT_TRUE(nodes[n].StartRole("SavingNode", {std::to_string(n), std::to_string(kSaves)}));
  std::string said;
  int exports = 0;
  // Wait(0) asks without blocking, and a negative result means the node is still running. A node
  // that has ended is asked again later, so the loop relies on Wait repeating its exit code.
  const auto running = [&] {
    for (skribtest::ChildProcess& node : nodes)
      if (node.Wait(0) < 0) return true;
    return false;
  };
  bool ok = true;
  while (ok && running()) {
    // An export that finds the outbox empty also returns 0, so a lull between saves does not end
    // the loop.
    ok = Export(said) == 0;
    ++exports;
  }
  // All nodes are waited for before `ok` is asserted, so a failed export does not end the test
  // while children are still saving in its directory.
  for (skribtest::ChildProcess& node : nodes) EXPECT_EQ(node.Wait(60), 0);
  ASSERT_TRUE(ok) << said;
  // Picks up what was saved after the last export in the loop had read the outbox.
  ASSERT_EQ(Export(said), 0) << said;
  std::map<std::string, int> sent;
  for (const auto& e : std::filesystem::directory_iterator(dir.path() + "/pkt")) {
    Packet p;
    ASSERT_TRUE(ParsePacket(ReadFile(e.path().string()), p)) << e.path();
    for (const PacketMessage& m : p.messages) {
      const size_t at = m.text.find("\rOneliner: ");
      ASSERT_NE(at, std::string::npos);
      // "\rOneliner: " is 11 characters, and the text runs from there to the next CR. With `at` 40
      // and the next CR at 56, the length is 56 - 40 - 11 = 5, enough for "n2 s7".
      ++sent[m.text.substr(at + 11, m.text.find('\r', at + 1) - at - 11)];
    }
  }
  // 4 nodes with 25 saves each make 100 different texts. A smaller map means an entry was lost; a
  // count above 1 below means it was sent twice.
  EXPECT_EQ(sent.size(), static_cast<size_t>(kNodes * kSaves)) << exports << " exports";
  for (const auto& [text, times] : sent) EXPECT_EQ(times, 1) << text;
  EXPECT_TRUE(Outbox().empty());
}

TEST(Export, APacketThatCannotBeWrittenLeavesTheOutbox) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() + "/pkt");
  dir.Write("skribibs.cfg", Config());
  ASSERT_EQ(Save("waiting", "ANN"), 0);
  // An existing temporary name (a run that died) is no obstacle; a full directory is.
  dir.Write("pkt/skrib00000000.tmp", "left over");
  std::string said;
#ifndef _WIN32  // a folder's mode; Windows' read-only attribute on a folder keeps nothing out
  ::chmod((dir.path() + "/pkt").c_str(), 0500);
  const bool root = ::geteuid() == 0;  // root writes anyway: then the packet goes out
  // The mode 0500 lasts for this one call. It is put back before anything is checked, so the
  // folder can be removed afterwards whatever the result.
  const int code = Export(said);
  ::chmod((dir.path() + "/pkt").c_str(), 0700);
  if (root) {
    EXPECT_EQ(code, 0) << said;
  } else {
    EXPECT_EQ(code, 1);
    EXPECT_NE(said.find("error: cannot create"), std::string::npos) << said;
    EXPECT_EQ(Outbox().size(), 1u);
  }
#endif
  // Without a PacketDir at all, nothing moves.
  std::filesystem::remove_all(dir.path() + "/pkt");
  ASSERT_EQ(Save("again", "ANN"), 0);
  // The count is measured because it depends on the user: 2 when the refused export kept the first
  // entry, 1 when root's export had already sent it.
  const size_t waiting = Outbox().size();
  EXPECT_EQ(Export(said), 1);
  EXPECT_NE(said.find("PacketDir=" + dir.path() + "/pkt is not a directory"), std::string::npos) << said;
  EXPECT_EQ(Outbox().size(), waiting);
}

TEST(Check, OneLinePerProblem) {
  // An empty `config` means that no file is written. `problems` holds a part of each expected
  // error line, in the order check reports them: faulty lines of the file first, then the
  // settings. A row without problems must give exit code 0 and one line of output.
  const struct {
    const char* name;
    std::string config;
    std::vector<std::string> problems;  // each found in its own line, in this order
  } cases[] = {
      {"a good set-up", Config(), {}},
      {"no file", "", {"skribibs.cfg not found: the wall is not shared"}},
      {"keys in any case, comments and blank lines",
       ";\r\n\r\naddress=21:1/100\r\nUPLINK=21:2/200\r\npacketdir=pkt\r\nimport=msgdir:area\r\nSYSTEMNAME=A\r\n", {}},
      {"several problems",
       "Address=21/100\r\nUplink=\r\nPacketPassword=123456789\r\nPacketDir=/nonexistent\r\nImport=area\r\nArea=FSX DAT\r\n"
       "Colour=1\r\njunk\r\n",
       {"line 7: unknown key 'Colour'", "line 8: not Key=Value", "Address=21/100 is not an FTN address",
        "Uplink= is missing", "PacketPassword= is longer than 8 characters", "PacketDir=/nonexistent is not a directory",
        "Area=FSX DAT is not an area tag", "SystemName= is missing", "Import=area is neither msgdir:PATH nor jam:PATH"}},
      {"a JAM base whose folder is missing", "Address=21:1/100\r\nUplink=21:2/200\r\nPacketDir=pkt\r\nImport=jam:/nonexistent/fsx\r\nSystemName=A\r\n",
       {"Import=jam:/nonexistent/fsx: no such directory for the JAM base"}},
      {"a JAM base not tossed into yet is fine", "Address=21:1/100\r\nUplink=21:2/200\r\nPacketDir=pkt\r\nImport=jam:area/fsx\r\nSystemName=A\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::filesystem::create_directories(dir.path() + "/pkt");
    std::filesystem::create_directories(dir.path() + "/area");
    // The table was built before this case's ScratchDir existed, so the Config() stored in it
    // names paths under another directory. The good set-up therefore calls it again here.
    if (!c.config.empty()) dir.Write("skribibs.cfg", c.name == std::string("a good set-up") ? Config() : c.config);
    std::vector<std::string> out, err;
    const int code = ibbs::IbbsCheck("", out, err);
    EXPECT_EQ(code, c.problems.empty() ? 0 : 1);
    // This has to stop the case on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(err.size(), c.problems.size()) << (err.empty() ? "" : err[0]);
    for (size_t i = 0; i < err.size(); ++i) {
      EXPECT_EQ(err[i].rfind("skribibs.cfg: ", 0), 0u) << err[i];
      EXPECT_NE(err[i].find(c.problems[i]), std::string::npos) << err[i];
    }
    if (c.problems.empty()) {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_NE(out[0].find("the wall is shared as 21:1/100"), std::string::npos) << out[0];
    }
  }
}

// Run from cron in another directory: relative paths are still the board's.
TEST(Check, RelativePathsAreTheBoardDirectorys) {
  ScratchDir board;
  std::filesystem::create_directories(board.path() + "/pkt");
  std::filesystem::create_directories(board.path() + "/area");
  board.Write("skribibs.cfg", "Address=21:1/100\r\nUplink=21:2/200\r\nPacketDir=pkt\r\nImport=msgdir:area\r\nSystemName=A\r\n");
  const std::string boardDir = board.path();
  // The second ScratchDir becomes the current directory and has neither pkt nor area, so check can
  // succeed only by resolving both against the board directory it was given.
  ScratchDir elsewhere;
  std::vector<std::string> out, err;
  EXPECT_EQ(ibbs::IbbsCheck(boardDir, out, err), 0) << (err.empty() ? "" : err[0]);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find("into " + boardDir + "/pkt"), std::string::npos) << out[0];
}

TEST(Check, ColourCodesFromTheSeventhSettingsLine) {
  // Only a seventh line holding just 1, with blanks around it allowed, turns the codes on, with
  // either kind of line end. Six lines, "Yes", or text after the 1 leave them off. An empty
  // seventh line still counts as a line, so a 1 on the eighth has no effect. A null entry means no
  // skribset.cfg.
  const struct {
    const char* settings;
    bool on;
  } cases[] = {{nullptr, false},
               {"9\r\n11\r\n13\r\n0\r\na\r\nb\r\n", false},
               {"9\r\n11\r\n13\r\n0\r\na\r\nb\r\n1\r\n", true},
               {"9\n11\n13\n0\na\nb\n 1 \n", true},
               {"9\n11\n13\n0\na\nb\nYes\n", false},
               {"9\n11\n13\n0\na\nb\n1 and a note\n", false},
               {"9\r\n11\r\n13\r\n0\r\na\r\nb\r\n0\r\n", false},
               {"9\r\n11\r\n13\r\n0\r\na\r\nb\r\n\r\n1\r\n", false}};
  for (const auto& c : cases) {
    ScratchDir dir;
    if (c.settings) dir.Write("skribset.cfg", c.settings);
    EXPECT_EQ(ibbs::BoardColourCodes(""), c.on) << (c.settings ? c.settings : "none");
  }
}

}  // namespace
