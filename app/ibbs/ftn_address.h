// An FTN node address, zone:net/node[.point][@domain] (FRL-1002); the domain is noted
// but plays no part in comparisons, as 4D tossers treat it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ibbs {

struct FtnAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  std::string domain;

  bool SameNode(const FtnAddress& other) const {
    return zone == other.zone && net == other.net && node == other.node && point == other.point;
  }
};

// "21:1/100", "21:1/100.2", "21:1/100@fsxnet": false for anything else (a zone of 0, a
// part out of the 16-bit range, blanks inside, text after it).
bool ParseFtnAddress(std::string_view text, FtnAddress& address);
// zone:net/node, with .point only when it is not 0.
std::string FormatFtnAddress(const FtnAddress& address);

}  // namespace ibbs
