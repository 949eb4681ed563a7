// The JAM reader on bases made by hand: what a damaged or hostile base may hold is
// passed over, and never read past.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ibbs/message_base.h"
#include "ftn_fixtures.h"
#include "sim_machine.h"

namespace {

using namespace ibbstest;
using skribtest::ScratchDir;

void Put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& b, uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>((v >> 8) & 0xFF));
}

struct JamMessage {
  std::string from = "Bob", to = "IBBS1LINE", subject = "InterBBS Oneliner", msgid = "21:2/200 00000001";
  std::string text = "Author: Bob\rSource: Node B\rOneliner: hi\r";
  uint32_t attribute = 0;
  // Damage: added to the lengths and offsets as written.
  uint32_t subfieldLenExtra = 0, textOffsetExtra = 0, textLenExtra = 0;
  bool badSignature = false, noHeader = false;
};

// BASE.jhr, .jdx and .jdt as a tosser writes them (the JAM format's fixed header, then a
// 76-byte header and its subfields per message).
void WriteJam(const std::string& base, const std::vector<JamMessage>& msgs, uint32_t baseNumber = 1) {
  std::string jhr("JAM\0", 4), jdx, jdt;
  Put32(jhr, 0);
  Put32(jhr, 0);
  Put32(jhr, static_cast<uint32_t>(msgs.size()));
  Put32(jhr, 0xFFFFFFFF);
  Put32(jhr, baseNumber);
  jhr.resize(1024, '\0');
  for (size_t i = 0; i < msgs.size(); ++i) {
    const JamMessage& m = msgs[i];
    std::string sub;
    const auto field = [&](uint32_t id, const std::string& data) {
      Put16(sub, id);
      Put16(sub, 0);
      Put32(sub, static_cast<uint32_t>(data.size()));
      sub += data;
    };
    field(2, m.from);
    field(3, m.to);
    field(6, m.subject);
    field(4, m.msgid);
    field(2000, "CHRS: CP437 2");
    Put32(jdx, 0);
    Put32(jdx, m.noHeader ? 0xFFFFFFFFu : static_cast<uint32_t>(jhr.size()));
    std::string h(m.badSignature ? std::string("MAJ\0", 4) : std::string("JAM\0", 4));
    Put16(h, 1);
    Put16(h, 0);
    Put32(h, static_cast<uint32_t>(sub.size()) + m.subfieldLenExtra);
    for (int k = 0; k < 9; ++k) Put32(h, 0);  // times read .. date processed
    Put32(h, baseNumber + static_cast<uint32_t>(i));
    Put32(h, m.attribute);
    Put32(h, 0);
    Put32(h, static_cast<uint32_t>(jdt.size()) + m.textOffsetExtra);
    Put32(h, static_cast<uint32_t>(m.text.size()) + m.textLenExtra);
    Put32(h, 0xFFFFFFFF);
    Put32(h, 0);
    jhr += h + sub;
    jdt += m.text;
  }
  WriteFile(base + ".jhr", jhr);
  WriteFile(base + ".jdx", jdx);
  WriteFile(base + ".jdt", jdt);
}

TEST(Jam, DamagedMessagesArePassedOver) {
  ScratchDir dir;
  std::vector<JamMessage> msgs(9);
  msgs[1].attribute = 0x80000000u;       // deleted
  msgs[2].subfieldLenExtra = 1u << 30;   // subfields running far past the file
  msgs[3].textOffsetExtra = 1u << 20;    // text past the end of .jdt
  msgs[4].textLenExtra = 0xFFFFFF00u;    // a text length near 4 GiB
  msgs[5].badSignature = true;
  msgs[6].noHeader = true;
  msgs[7].from = std::string(5000, 'F');  // a long name: cut, not refused
  for (size_t i = 0; i < msgs.size(); ++i) msgs[i].text = "Oneliner: " + std::to_string(i + 1) + "\r";
  WriteJam(dir.path() + "/base", msgs);
  const ibbs::AreaRead area = ibbs::ReadJamBase(dir.path() + "/base", 0);
  ASSERT_TRUE(area.error.empty()) << area.error;
  std::vector<uint32_t> numbers;
  for (const auto& m : area.messages) numbers.push_back(m.number);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 8, 9}));
  EXPECT_EQ(area.highest, 9u);
  EXPECT_EQ(area.lastRead, 9u);
  EXPECT_EQ(area.messages[0].text, "\x01MSGID: 21:2/200 00000001\r\x01" "CHRS: CP437 2\rOneliner: 1\r");
  EXPECT_EQ(area.messages[1].fromName.size(), 100u);

  // Past a mark, with the base's numbers starting at 100.
  WriteJam(dir.path() + "/high", std::vector<JamMessage>(3), 100);
  const ibbs::AreaRead later = ibbs::ReadJamBase(dir.path() + "/high", 101);
  ASSERT_EQ(later.messages.size(), 1u);
  EXPECT_EQ(later.messages[0].number, 102u);
}

TEST(Jam, ABaseThatIsNoJamBase) {
  ScratchDir dir;
  EXPECT_TRUE(ibbs::ReadJamBase(dir.path() + "/none", 0).error.empty());  // not tossed into yet: empty
  WriteFile(dir.path() + "/bad.jhr", "not a JAM header");
  WriteFile(dir.path() + "/bad.jdx", "");
  WriteFile(dir.path() + "/bad.jdt", "");
  EXPECT_NE(ibbs::ReadJamBase(dir.path() + "/bad", 0).error.find("not a JAM header file"), std::string::npos);
  WriteFile(dir.path() + "/half.jhr", std::string("JAM\0", 4) + std::string(1020, '\0'));
  EXPECT_NE(ibbs::ReadJamBase(dir.path() + "/half", 0).error.find("lacks its .jdx or .jdt"), std::string::npos);
}

}  // namespace
