// Import: a table of messages in a *.msg area onto a board; the high-water mark, dupes,
// our own posts; a post that Debian's crashwrite wrote, tossed by crashmail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/board_files.h"
#include "app/ibbs/ibbs_commands.h"
#include "app/ibbs/outbox.h"
#include "ftn_fixtures.h"
#include "sim_machine.h"

namespace {

using namespace ibbstest;
using skribtest::ScratchDir;

// Brace initialisers fill to, subject, text in this order. The sender is not part of it, since
// WriteArea gives every message the From name "Someone".
struct Msg {
  std::string to = "IBBS1LINE";
  std::string subject = "InterBBS Oneliner";
  std::string text;
};

// The kludges go in front of the Author line and must bring their own closing CR. The tear line
// and the Origin line after the post are there to show that import keeps them off the board.
Msg Post(const std::string& author, const std::string& source, const std::string& line, const std::string& kludges = "") {
  return Msg{"IBBS1LINE", "InterBBS Oneliner", kludges + "Author: " + author + "\rSource: " + source + "\rOneliner: " + line +
                                                    "\r--- x\r * Origin: There (21:3/300)\r"};
}

// Joins each entry as text, a bar, then name. Colour codes contain bars too: "|04red ansi z||12Bob
// @ Node B" is the text "|04red ansi z" and the name "|12Bob @ Node B".
std::vector<std::string> Board() {
  std::vector<SkribEntry> entries;
  EXPECT_EQ(ReadBoard(entries), 0);
  std::vector<std::string> out;
  for (const SkribEntry& e : entries) out.push_back(e.Text.str() + "|" + e.Name.str());
  return out;
}

// Mixes key case and spacing around the equals sign on purpose, so each test using it also covers
// lenient parsing. PacketDir comes from the directory current at the call, so the tests create
// their ScratchDir first.
std::string Config(const std::string& area, const std::string& extra = "") {
  return "; a test board\r\nAddress=21:1/100\r\nuplink = 21:2/200\r\nPacketDir=" + std::filesystem::current_path().string() +
         "/pkt\r\nIMPORT=msgdir:" + area + "\r\nSystemName=Node A\r\n" + extra;
}

// Messages as the tosser numbers them, from `first`.
void WriteArea(const std::string& area, const std::vector<Msg>& msgs, int first = 1) {
  // Files already in the area stay, which lets a test add to it: `first` = 3 with one message
  // writes 3.msg beside 1.msg and 2.msg. To renumber an area, remove it first.
  std::filesystem::create_directories(area);
  for (size_t i = 0; i < msgs.size(); ++i)
    WriteFile(area + "/" + std::to_string(first + static_cast<int>(i)) + ".msg",
              MsgFile("Someone", msgs[i].to, msgs[i].subject, msgs[i].text));
}

// Any error line fails the test, even when the exit code is 0. `out` receives the first output
// line, and keeps its old value when there is none.
int Import(std::string* out = nullptr) {
  std::vector<std::string> o, e;
  const int code = ibbs::IbbsImport("", o, e);
  for (const std::string& l : e) ADD_FAILURE() << l;
  if (out && !o.empty()) *out = o[0];
  return code;
}

// A full board as Skrib.dat stores it: seven entries, each a text line followed by a name line,
// oldest first.
const std::string kSeven = "t1\r\nn1\r\nt2\r\nn2\r\nt3\r\nn3\r\nt4\r\nn4\r\nt5\r\nn5\r\nt6\r\nn6\r\nt7\r\nn7\r\n";

TEST(Import, Table) {
  struct Case {
    const char* name;
    std::vector<Msg> messages;
    std::vector<std::string> board;
    bool colourCodes = false;
    std::string before;  // the board before
    std::string extraConfig;
  };
  const std::string longText(100, 'x');
  // One more post than the board holds, so "post 1" is expected to drop off along with all seven
  // old entries.
  std::vector<Msg> eight;
  for (int i = 1; i <= 8; ++i) eight.push_back(Post("A" + std::to_string(i), "S", "post " + std::to_string(i)));
  // Each case lists the messages in the area and the whole board expected afterwards; an empty
  // list means every message was skipped. In the twit case "someone" is listed too, yet Bob's
  // post, sent From "Someone", gets through: the Author line decides, not the message header. In
  // the cut case the name is 100 x's plus " @ Node B", so the cut at 79 removes the source
  // altogether.
  const Case cases[] = {
      {"a well-formed post", {Post("Bob", "Node B", "hi there")}, {"hi there|Bob @ Node B"}},
      {"several Oneliner lines are joined",
       {Msg{"IBBS1LINE", "InterBBS Oneliner", "Author: Bob\rSource: Node B\rOneliner: first\rOneliner: second\r"}},
       {"first second|Bob @ Node B"}},
      {"LF and CR LF line ends, keys in any case",
       {Msg{"IBBS1LINE", "InterBBS Oneliner", "author: Bob\r\nSOURCE:  Node B \nOneliner: lf\n"}},
       {"lf|Bob @ Node B"}},
      {"missing Source", {Msg{"IBBS1LINE", "InterBBS Oneliner", "Author: Bob\rOneliner: no source\r"}}, {}},
      {"an empty Author", {Post("", "Node B", "no author")}, {}},
      {"no Oneliner line", {Msg{"IBBS1LINE", "InterBBS Oneliner", "Author: Bob\rSource: Node B\r"}}, {}},
      {"Oneliner lines with nothing to show",
       {Msg{"IBBS1LINE", "InterBBS Oneliner", "Author: Bob\rSource: Node B\rOneliner:\rOneliner: \x1b[2J\x07\r"}}, {}},
      {"wrong To", {Msg{"All", "InterBBS Oneliner", Post("Bob", "Node B", "x").text}}, {}},
      {"wrong Subject", {Msg{"IBBS1LINE", "Re: InterBBS Oneliner", Post("Bob", "Node B", "x").text}}, {}},
      {"To and Subject in another case", {Msg{"ibbs1line", "interbbs oneliner", Post("Bob", "Node B", "x").text}},
       {"x|Bob @ Node B"}},
      {"pipe codes and ESC, colour codes off",
       {Post("|12Bob", "Node\x1b[1m B", "|04red \x1b[31mansi\x1b[0m bell\x07 tab\x09|x |1")},
       {"red ansi bell tab|x |1|Bob @ Node B"}},
      {"pipe codes and ESC, colour codes on",
       {Post("|12Bob", "Node B", "|04red \x1b[31mansi\x1b[0m \x1b\x1b[2Jz")},
       {"|04red ansi z||12Bob @ Node B"},
       true},
      {"UTF-8 with its kludge", {Post("Jos\xc3\xa9", "Caf\xc3\xa9", "\xe2\x94\x80\xe2\x96\xa0 caf\xc3\xa9 \xf0\x9f\x98\x80", "\x01" "CHRS: UTF-8 4\r")},
       {"\xc4\xfe caf\x82 ?|Jos\x82 @ Caf\x82"}},
      {"Latin-1 with its kludge", {Post("Jos\xe9", "Caf\xe9", "\xe9t\xe9 \xa3 \xbe", "\x01" "CHRS: LATIN-1 2\r")},
       {"\x82t\x82 \x9c ?|Jos\x82 @ Caf\x82"}},
      {"code page 437 without a kludge stays as it is", {Post("Jos\x82", "Caf\x82", "\xc4\xfe")}, {"\xc4\xfe|Jos\x82 @ Caf\x82"}},
      {"our own MSGID", {Post("Me", "Node A", "echoed back", "\x01MSGID: 21:1/100 12345678\r")}, {}},
      {"our own MSGID with a domain", {Post("Me", "Node A", "echoed back", "\x01MSGID: 21:1/100@fsxnet 12345678\r")}, {}},
      {"the same MSGID twice",
       {Post("Bob", "Node B", "once", "\x01MSGID: 21:2/200 0000abcd\r"),
        Post("Bob", "Node B", "once", "\x01MSGID: 21:2/200   0000ABCD\r")},
       {"once|Bob @ Node B"}},
      {"the same post twice without a MSGID", {Post("Bob", "Node B", "same"), Post("Bob", "Node B", "same")},
       {"same|Bob @ Node B"}},
      {"eight posts into a board of seven", eight,
       {"post 2|A2 @ S", "post 3|A3 @ S", "post 4|A4 @ S", "post 5|A5 @ S", "post 6|A6 @ S", "post 7|A7 @ S", "post 8|A8 @ S"},
       false, kSeven},
      {"one post into a board of seven", {Post("Bob", "Node B", "new")},
       {"t2|n2", "t3|n3", "t4|n4", "t5|n5", "t6|n6", "t7|n7", "new|Bob @ Node B"}, false, kSeven},
      {"text and name cut to 79", {Post(longText, "Node B", longText)}, {std::string(79, 'x') + "|" + std::string(79, 'x')}},
      {"a twit", {Post("Troll", "Node B", "spam"), Post("Bob", "Node B", "fine")}, {"fine|Bob @ Node B"}, false, "",
       "Twits=someone, troll \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps the high-water mark and the dupe list of one case from
    // hiding messages in the next, as all of them number their files from 1.
    ScratchDir dir;
    const std::string area = dir.path() + "/area";
    dir.Write("skribibs.cfg", Config(area, c.extraConfig));
    // The seventh line is the colour code switch: 1 keeps pipe codes in the board text, 0 strips
    // them. Escape sequences go in both settings.
    dir.Write("skribset.cfg", std::string("9\r\n11\r\n13\r\n0\r\ntitle.ans\r\ntitle.asc\r\n") + (c.colourCodes ? "1\r\n" : "0\r\n"));
    if (!c.before.empty()) dir.Write("Skrib.dat", c.before);
    WriteArea(area, c.messages);
    // Skipped messages are no error, so the exit code is 0 even for cases where nothing reaches
    // the board.
    ASSERT_EQ(Import(), 0);
    std::vector<std::string> expected = c.board;
    if (c.board.empty() && !c.before.empty()) expected = {};
    EXPECT_EQ(Board(), expected);
    EXPECT_FALSE(dir.Exists("skrib.out"));  // import never feeds the outbox
  }
}

// Follows one board through several imports, so the order of the steps matters: each relies on the
// mark and the dupe list left by the one before.
TEST(Import, PastTheMarkOnly) {
  ScratchDir dir;
  const std::string area = dir.path() + "/area";
  dir.Write("skribibs.cfg", Config(area));
  WriteArea(area, {Post("Bob", "Node B", "one"), Post("Bob", "Node B", "two")});
  std::string said;
  ASSERT_EQ(Import(&said), 0);
  EXPECT_EQ(said, "imported 2 entries");
  // A sysop who deletes an entry does not see it come back from the area.
  ASSERT_EQ(EditBoard([](std::vector<SkribEntry>& e) { e.erase(e.begin()); return true; }), 0);
  ASSERT_EQ(Import(&said), 0);
  EXPECT_EQ(said, "imported 0 entries");
  EXPECT_EQ(Board(), (std::vector<std::string>{"two|Bob @ Node B"}));
  // Numbered 3, just past the two files already read, so this is the only message the next import
  // takes.
  WriteArea(area, {Post("Ann", "Node C", "three")}, 3);
  ASSERT_EQ(Import(&said), 0);
  EXPECT_EQ(Board(), (std::vector<std::string>{"two|Bob @ Node B", "three|Ann @ Node C"}));

  // The area packed and renumbered from 1: read afresh, the dupe list keeps the board as it is.
  std::filesystem::remove_all(area);
  // The highest number is now 2, below the mark of 3 left by the last import. If the old mark
  // still held, "four" in 2.msg would be missed; reading from the start finds it and meets "three"
  // again, which counts as the one dupe.
  WriteArea(area, {Post("Ann", "Node C", "three"), Post("Cy", "Node D", "four")});
  ASSERT_EQ(Import(&said), 0);
  EXPECT_EQ(said, "imported 1 entry (skipped: 1 dupe)");
  EXPECT_EQ(Board(), (std::vector<std::string>{"two|Bob @ Node B", "three|Ann @ Node C", "four|Cy @ Node D"}));
}

// Damaged or odd files must neither stop the import nor hide the good messages around them: of all
// the files only 1.msg and 3.msg reach the board.
TEST(Import, HostileAreaFiles) {
  ScratchDir dir;
  const std::string area = dir.path() + "/area";
  dir.Write("skribibs.cfg", Config(area));
  WriteArea(area, {Post("Bob", "Node B", "good")});
  // A header cut short, names filling their fields with no NUL, a symbolic link to a
  // file outside the area, a name that is not N.msg, a text beyond the bound.
  WriteFile(area + "/2.msg", std::string(100, 'A'));
  std::string full = MsgFile("x", "IBBS1LINE", "InterBBS Oneliner", Post("Full", "Node", "fields").text);
  // Overwrites the whole From field including its NUL. The post is still accepted, because the
  // board name comes from the Author and Source lines in the text.
  for (size_t i = 0; i < 36; ++i) full[i] = 'F';
  WriteFile(area + "/3.msg", full);
  // The content is a valid post, so if the link were followed, "followed" would show on the board
  // and fail the comparison.
  WriteFile(dir.path() + "/outside.msg", MsgFile("x", "IBBS1LINE", "InterBBS Oneliner", Post("Link", "Node", "followed").text));
  std::error_code noLinks;  // where the system makes none (wine), that case is left out
  std::filesystem::create_symlink(dir.path() + "/outside.msg", area + "/4.msg", noLinks);
#ifndef _WIN32
  ASSERT_FALSE(noLinks) << noLinks.message();
#endif
  WriteFile(area + "/5.msg.bak", MsgFile("x", "IBBS1LINE", "InterBBS Oneliner", Post("Bak", "Node", "bak").text));
  WriteFile(area + "/6.msg", MsgFile("x", "IBBS1LINE", "InterBBS Oneliner", Post("Big", "Node", std::string(70000, 'b')).text));
  ASSERT_EQ(Import(), 0);
  EXPECT_EQ(Board(), (std::vector<std::string>{"good|Bob @ Node B", "fields|Full @ Node"}));
}

// Each set-up fault must give exit code 1 and a first error line that names the problem. These
// cases call IbbsImport directly, since the Import helper turns error lines into failures.
TEST(Import, RefusesWithoutASetUp) {
  const struct {
    const char* name;
    const char* config;
    const char* complaint;
  } cases[] = {
      {"no skribibs.cfg", nullptr, "skribibs.cfg not found"},
      {"no Address", "Import=msgdir:/tmp\r\n", "Address= is missing"},
      {"no Import", "Address=21:1/100\r\n", "Import= is missing"},
      {"an Import of another kind", "Address=21:1/100\r\nImport=squish:/tmp/x\r\n", "neither msgdir:PATH nor jam:PATH"},
      {"a missing area", "Address=21:1/100\r\nImport=msgdir:/nonexistent/area\r\n", "no such directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // A null config writes no file at all, which differs from an empty one.
    if (c.config) dir.Write("skribibs.cfg", c.config);
    std::vector<std::string> out, err;
    EXPECT_EQ(ibbs::IbbsImport("", out, err), 1);
    // Stops here when there is no message, as err[0] below needs one.
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err[0].find(c.complaint), std::string::npos) << err[0];
  }
}

// A post written by Debian's crashwrite, not by our writer, tossed by crashmail into a
// *.msg area and into a JAM area, reaches the board.
TEST(Import, APostWrittenByCrashwrite) {
  ASSERT_TRUE(HaveProgram("crashwrite") && HaveProgram("crashmail")) << "scripts/install-deps.sh installs crashmail";
  for (bool jam : {false, true}) {
    SCOPED_TRACE(jam ? "JAM area" : "*.msg area");
    ScratchDir dir;
    // The values go to root, address, link, password and jam in that order. The link 21:3/300 is
    // the system the post will come from.
    CrashmailNode node{dir.path() + "/ftn", "21:1/100", "21:3/300", "pw", jam};
    // Has to come before crashwrite, which puts its packet into the in/ directory made here.
    node.Write();
    WriteFile(dir.path() + "/body.txt", "Author: Carol\rSource: Third BBS\rOneliner: written by |11crashwrite\r");
    std::string output;
    // The addresses, area name and password repeat what the node's preferences declare, so that
    // crashmail accepts the packet from its link and files the message under FSX_DAT instead of
    // BAD.
    ASSERT_EQ(RunProgram({"crashwrite", "DIR", node.root + "/in", "FROMNAME", "Carol", "FROMADDR", "21:3/300",
                          "TONAME", "IBBS1LINE", "TOADDR", "21:1/100", "SUBJECT", "InterBBS Oneliner", "AREA",
                          "FSX_DAT", "ORIGIN", "Third BBS", "TEXT", dir.path() + "/body.txt", "PASSWORD", "pw"},
                         dir.path(), output),
              0)
        << output;
    ASSERT_EQ(RunProgram({"crashmail", "SETTINGS", node.Prefs(), "TOSS"}, dir.path(), output), 0) << output;
    // ImportSetting gives the msgdir: or the jam: form to suit the area just tossed. No
    // skribset.cfg is written, and the expected text has lost its |11 code.
    dir.Write("skribibs.cfg", "Address=21:1/100\r\nImport=" + node.ImportSetting() + "\r\n");
    // An entry already on the board shows that import appends after local posts and does not
    // replace them.
    dir.Write("Skrib.dat", "local\r\nSysop\r\n");
    std::string said;
    ASSERT_EQ(Import(&said), 0);
    EXPECT_EQ(said, "imported 1 entry");
    EXPECT_EQ(Board(), (std::vector<std::string>{"local|Sysop", "written by crashwrite|Carol @ Third BBS"}));
    // A second run finds nothing new, so the mark works for both kinds of area.
    ASSERT_EQ(Import(&said), 0);
    EXPECT_EQ(said, "imported 0 entries");
  }
}

}  // namespace
