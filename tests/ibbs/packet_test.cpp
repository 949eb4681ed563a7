// The packet writer against Debian's crashwrite, and Debian's crashmail tossing what it
// writes into a *.msg area and a JAM area.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "app/ibbs/ftn_packet.h"
#include "app/ibbs/message_base.h"
#include "app/ibbs/oneliner.h"
#include "ftn_fixtures.h"
#include "sim_machine.h"

namespace {

using namespace ibbstest;
using skribtest::ScratchDir;

ibbs::FtnAddress Addr(const char* text) {
  ibbs::FtnAddress a;
  EXPECT_TRUE(ibbs::ParseFtnAddress(text, a)) << text;
  return a;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t cr; (cr = text.find('\r', start)) != std::string::npos; start = cr + 1) lines.push_back(text.substr(start, cr - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Our packet of one post, as export writes it.
std::string OurPacket(const std::string& area, uint32_t serial) {
  ibbs::PacketHeader h;
  h.from = Addr("21:1/100");
  h.to = Addr("21:2/200");
  h.password = "secret";
  h.created = std::time(nullptr);
  ibbs::PackedMessage m;
  m.from = h.from;
  m.to = h.to;
  m.written = h.created;
  m.fromName = "John Q Smith";
  m.toName = ibbs::kOnelinerTo;
  m.subject = ibbs::kOnelinerSubject;
  m.text = ibbs::OnelinerMessageText(area, h.from, serial, "John Q Smith", "Node A", "hello |04world", "Node A");
  return ibbs::BuildPacket(h, {m});
}

TEST(Address, Table) {
  struct Case {
    const char* text;
    bool ok;
    const char* formatted;
  } cases[] = {
      {"21:1/100", true, "21:1/100"},
      {"21:1/100.0", true, "21:1/100"},
      {"21:1/100.7", true, "21:1/100.7"},
      {"21:1/100@fsxnet", true, "21:1/100"},
      {"2:5020/1", true, "2:5020/1"},
      {"0:1/1", false, ""},
      {"21:1", false, ""},
      {"21:1/100 ", false, ""},
      {"21:1/65536", false, ""},
      {"21:1/100.", false, ""},
      {"21:1/100@", false, ""},
      {"21:1/100@a/b", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ibbs::FtnAddress a;
    ASSERT_EQ(ibbs::ParseFtnAddress(c.text, a), c.ok);
    if (c.ok) {
      EXPECT_EQ(ibbs::FormatFtnAddress(a), c.formatted);
    }
  }
}

// The same post written by crashwrite and by us: every header field that is not the
// time or the product agrees, and so do the message's header, names and body lines.
TEST(Packet, AgreesWithCrashwrite) {
  ASSERT_TRUE(HaveProgram("crashwrite")) << "scripts/install-deps.sh installs crashmail";
  ScratchDir dir;
  WriteFile(dir.path() + "/body.txt", "Author: John Q Smith\rSource: Node A\rOneliner: hello |04world\r");
  std::string output;
  ASSERT_EQ(RunProgram({"crashwrite", "DIR", dir.path(), "FROMNAME", "John Q Smith", "FROMADDR", "21:1/100", "TONAME",
                 "IBBS1LINE", "TOADDR", "21:2/200", "SUBJECT", "InterBBS Oneliner", "AREA", "FSX_DAT", "ORIGIN",
                 "Node A", "TEXT", dir.path() + "/body.txt", "PASSWORD", "secret"},
                dir.path(), output),
            0)
      << output;
  const std::string theirsPath = OnlyFile(dir.path(), ".pkt");
  ASSERT_FALSE(theirsPath.empty());
  Packet theirs, ours;
  ASSERT_TRUE(ParsePacket(ReadFile(theirsPath), theirs));
  ASSERT_TRUE(ParsePacket(OurPacket("FSX_DAT", 0x1234abcd), ours));
  EXPECT_TRUE(theirs.endsWell);
  EXPECT_TRUE(ours.endsWell);

  // Offsets of FSC-0048's header: nodes, type, nets, password, zones, capability words, points.
  const struct {
    const char* field;
    size_t at, len;
  } same[] = {{"origNode", 0, 2},   {"destNode", 2, 2},   {"baud", 16, 2},      {"packet type", 18, 2},
              {"origNet", 20, 2},   {"destNet", 22, 2},   {"password", 26, 8},  {"qOrigZone", 34, 2},
              {"qDestZone", 36, 2}, {"auxNet", 38, 2},    {"capValid", 40, 2},  {"capWord", 44, 2},
              {"origZone", 46, 2},  {"destZone", 48, 2},  {"origPoint", 50, 2}, {"destPoint", 52, 2}};
  for (const auto& f : same)
    EXPECT_EQ(ours.header.substr(f.at, f.len), theirs.header.substr(f.at, f.len)) << f.field;
  EXPECT_EQ(Le16(ours.header, 0), 100u);
  EXPECT_EQ(Le16(ours.header, 46), 21u);
  EXPECT_EQ(Le16(ours.header, 44), 1u);  // type 2+

  ASSERT_EQ(ours.messages.size(), 1u);
  ASSERT_EQ(theirs.messages.size(), 1u);
  const PacketMessage& o = ours.messages[0];
  const PacketMessage& t = theirs.messages[0];
  EXPECT_EQ(o.type, t.type);
  EXPECT_EQ(o.origNode, t.origNode);
  EXPECT_EQ(o.destNode, t.destNode);
  EXPECT_EQ(o.origNet, t.origNet);
  EXPECT_EQ(o.destNet, t.destNet);
  EXPECT_EQ(o.attr, t.attr);
  EXPECT_EQ(o.cost, t.cost);
  EXPECT_EQ(o.toName, t.toName);
  EXPECT_EQ(o.fromName, t.fromName);
  EXPECT_EQ(o.subject, t.subject);
  const std::regex date("[0-3][0-9] (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9][0-9]  [0-2][0-9]:[0-5][0-9]:[0-5][0-9]");
  EXPECT_TRUE(std::regex_match(o.dateTime, date)) << o.dateTime;
  EXPECT_TRUE(std::regex_match(t.dateTime, date)) << t.dateTime;

  // The body: crashwrite spells the address with ".0" and has no CHRS kludge; the
  // serial and the tear line are each program's own.
  const auto normal = [](std::vector<std::string> lines) {
    std::vector<std::string> out;
    for (std::string l : lines) {
      if (l.rfind("\x01" "CHRS:", 0) == 0) continue;
      if (l.rfind("--- ", 0) == 0) l = "--- (tear line)";
      if (l.rfind("\x01MSGID: ", 0) == 0) {
        EXPECT_TRUE(std::regex_match(l, std::regex("\x01MSGID: 21:1/100(\\.0)? [0-9a-f]{8}"))) << l;
        l = "MSGID";
      }
      const size_t dotZero = l.find(".0)");
      if (dotZero != std::string::npos) l.erase(dotZero, 2);
      out.push_back(l);
    }
    return out;
  };
  EXPECT_EQ(normal(Lines(o.text)), normal(Lines(t.text)));
  EXPECT_EQ(Lines(o.text)[1], "\x01MSGID: 21:1/100 1234abcd");
  EXPECT_EQ(Lines(o.text)[2], "\x01" "CHRS: CP437 2");
  EXPECT_EQ(o.text.back(), '\r');
}

TEST(Packet, APointFollowsFsc0048) {
  ibbs::PacketHeader h;
  h.from = Addr("21:1/100.3");
  h.to = Addr("21:2/200");
  h.password = "waytoolongpassword";
  const std::string bytes = ibbs::BuildPacket(h, {});
  ASSERT_EQ(bytes.size(), ibbs::kPacketHeaderSize + 2);
  EXPECT_EQ(Le16(bytes, 20), 0xFFFFu);      // origNet: -1 for a point
  EXPECT_EQ(Le16(bytes, 38), 1u);           // auxNet: the boss's net
  EXPECT_EQ(Le16(bytes, 50), 3u);           // origPoint
  EXPECT_EQ(bytes.substr(26, 8), "waytoolo");  // the field's eight bytes, cut
  EXPECT_EQ(Le16(bytes, 58), 0u);
}

// Debian's crashmail tosses our packet into its *.msg and JAM areas, adds its PATH, and
// passes the post on to its link with SEEN-BY and PATH; our readers find the post there.
TEST(Packet, CrashmailTossesIt) {
  ASSERT_TRUE(HaveProgram("crashmail")) << "scripts/install-deps.sh installs crashmail";
  for (bool jam : {false, true}) {
    SCOPED_TRACE(jam ? "JAM area" : "*.msg area");
    ScratchDir dir;
    CrashmailNode node{dir.path(), "21:1/100", "21:2/200", "secret", jam};
    node.Write();
    WriteFile(dir.path() + "/pkt/0badcafe.pkt", OurPacket("FSX_DAT", 0x0badcafe));
    std::string output;
    ASSERT_EQ(RunProgram({"crashmail", "SETTINGS", node.Prefs(), "TOSSDIR", dir.path() + "/pkt", "NOSECURITY"}, dir.path(), output), 0)
        << output;
    const ibbs::AreaRead area = jam ? ibbs::ReadJamBase(node.AreaPath(), 0) : ibbs::ReadMsgDir(node.AreaPath(), 0);
    ASSERT_TRUE(area.error.empty()) << area.error;
    ASSERT_EQ(area.messages.size(), 1u) << output << ReadFile(dir.path() + "/crashmail.log");
    EXPECT_EQ(area.messages[0].number, area.highest);
    if (jam) {
      EXPECT_EQ(area.messages[0].number, 1u);  // a new JAM base numbers from 1
    }
    ibbs::Oneliner post;
    ASSERT_TRUE(ibbs::ParseOneliner(area.messages[0], post));
    EXPECT_EQ(post.author, "John Q Smith");
    EXPECT_EQ(post.source, "Node A");
    EXPECT_EQ(post.text, "hello |04world");
    EXPECT_EQ(post.msgid, "21:1/100 0badcafe");
    EXPECT_TRUE(ibbs::MsgIdFrom(post.msgid, Addr("21:1/100")));
    if (!jam) {
      EXPECT_NE(area.messages[0].text.find("\x01PATH: 1/100"), std::string::npos);
    }

    // What goes on to the link.
    const std::string sent = OnlyFile(dir.path() + "/out", ".pkt");
    ASSERT_FALSE(sent.empty()) << output;
    Packet p;
    ASSERT_TRUE(ParsePacket(ReadFile(sent), p));
    ASSERT_EQ(p.messages.size(), 1u);
    const std::string& text = p.messages[0].text;
    EXPECT_EQ(text.rfind("AREA:FSX_DAT\r", 0), 0u);
    EXPECT_NE(text.find("\rSEEN-BY: 1/100 2/200\r"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\x01PATH: 1/100\r"), std::string::npos) << text;
    EXPECT_NE(text.find("\rOneliner: hello |04world\r"), std::string::npos);
  }
}

}  // namespace
