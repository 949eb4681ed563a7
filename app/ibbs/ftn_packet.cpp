/*
 * Turns messages into the bytes of one packet, held in memory; writing it to disk is the caller's
 * part. Numbers are appended field by field, so the order of the calls is the layout, and adding,
 * dropping or moving one shifts all that follows.
 */
#include "app/ibbs/ftn_packet.h"

#include <cstdio>

namespace ibbs {
namespace {

// Low byte first, and only the low 16 bits: 0x1234 goes out as 34 12.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A NUL inside the text would end the field early and shift the following ones, so it becomes a
// blank.
void PutZ(std::string& out, const std::string& text, size_t max) {
  std::string t = text.substr(0, max);
  for (char& c : t)
    if (c == '\0') c = ' ';
  out += t;
  out.push_back('\0');
}

// A time that cannot be converted gives an all-zero tm rather than undefined fields.
std::tm Local(std::time_t when) {
  std::tm t{};
  if (!::localtime_r(&when, &t)) t = std::tm{};
  return t;
}

}  // namespace

std::string FtnDateTime(std::time_t when) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm t = Local(when);
  char text[32];
  // The remainders keep each number at two digits, so the text is 19 characters long.
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", t.tm_mday % 100, kMonths[(t.tm_mon % 12 + 12) % 12],
                ((t.tm_year % 100) + 100) % 100, t.tm_hour % 100, t.tm_min % 100, t.tm_sec % 100);
  return text;
}

std::string BuildPacket(const PacketHeader& h, const std::vector<PackedMessage>& messages) {
  std::string out;
  const std::tm t = Local(h.created);
  // FSC-0048: a point puts -1 in origNet and its boss's net in auxNet.
  const bool fromPoint = h.from.point != 0;
  Put16(out, h.from.node);
  Put16(out, h.to.node);
  Put16(out, static_cast<uint32_t>(t.tm_year + 1900));
  Put16(out, static_cast<uint32_t>(t.tm_mon));  // 0 to 11
  Put16(out, static_cast<uint32_t>(t.tm_mday));
  Put16(out, static_cast<uint32_t>(t.tm_hour));
  Put16(out, static_cast<uint32_t>(t.tm_min));
  Put16(out, static_cast<uint32_t>(t.tm_sec));
  Put16(out, 0);  // baud
  Put16(out, 2);  // packet type
  // From 21:1/100.2, origNet is 0xFFFF, auxNet 1 and the point field 2; from 21:1/100, origNet is
  // 1 and the other two are 0.
  Put16(out, fromPoint ? 0xFFFF : h.from.net);
  Put16(out, h.to.net);
  out.push_back(static_cast<char>(kProductCode));
  out.push_back(5);  // revision, major
  std::string password = h.password.substr(0, 8);
  // The field is a fixed 8 bytes, so a short password is padded with NULs.
  password.resize(8, '\0');
  out += password;
  Put16(out, h.from.zone);  // the zones again where FTS-0001 readers look (QMail's place)
  Put16(out, h.to.zone);
  Put16(out, fromPoint ? h.from.net : 0);  // auxNet
  Put16(out, 0x0100);  // capability word, byte-swapped copy: type 2+
  out.push_back(0);    // product code, high byte
  out.push_back(2);    // revision, minor
  Put16(out, 0x0001);  // capability word
  Put16(out, h.from.zone);
  Put16(out, h.to.zone);
  Put16(out, h.from.point);
  Put16(out, h.to.point);
  out.append(4, '\0');  // product data
  for (const PackedMessage& m : messages) {
    Put16(out, 2);
    Put16(out, m.from.node);
    Put16(out, m.to.node);
    Put16(out, m.from.net);
    Put16(out, m.to.net);
    Put16(out, 0);  // attributes
    Put16(out, 0);  // cost
    PutZ(out, FtnDateTime(m.written), 19);
    PutZ(out, m.toName, kFtnNameMax);
    PutZ(out, m.fromName, kFtnNameMax);
    PutZ(out, m.subject, kFtnSubjectMax);
    PutZ(out, m.text, std::string::npos);
  }
  Put16(out, 0);
  return out;
}

}  // namespace ibbs
