// FTN packets of type 2+ (FSC-0048): a 58-byte little-endian header, then packed
// messages (FTS-0001: a 14-byte header, the date, the To, From and Subject names, the
// text, each ending in NUL), then two zero bytes. Lines inside a text end in CR.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "app/ibbs/ftn_address.h"

namespace ibbs {

inline constexpr size_t kPacketHeaderSize = 58;
inline constexpr size_t kFtnNameMax = 35;     // To and From: 36 bytes with the NUL
inline constexpr size_t kFtnSubjectMax = 71;  // 72 with the NUL
inline constexpr uint8_t kProductCode = 0xFE;  // FTSC: no product code of its own

struct PackedMessage {
  FtnAddress from;
  FtnAddress to;
  std::time_t written = 0;  // shown in local time, as FTS-0001 has it
  std::string fromName;
  std::string toName;
  std::string subject;
  std::string text;  // CR line ends; AREA and kludges included
};

struct PacketHeader {
  FtnAddress from;
  FtnAddress to;
  std::string password;  // at most 8 bytes, cut there
  std::time_t created = 0;
};

// "24 Dec 26  14:50:57": the 19 characters of FTS-0001's DateTime field.
std::string FtnDateTime(std::time_t when);

std::string BuildPacket(const PacketHeader& header, const std::vector<PackedMessage>& messages);

}  // namespace ibbs
