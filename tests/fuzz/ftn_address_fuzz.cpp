// FTN addresses and MSGID values from outside: ParseFtnAddress and MsgIdFrom. An address
// that parses is written back by FormatFtnAddress into one that parses to the same node,
// and a MSGID made of it is taken as from that node.
#include <string>
#include <string_view>

#include "app/ibbs/ftn_address.h"
#include "app/ibbs/oneliner.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ibbs::FtnAddress ours;
  ours.zone = 21, ours.net = 1, ours.node = 100;
  (void)ibbs::MsgIdFrom(text, ours);
  ibbs::FtnAddress a;
  if (!ibbs::ParseFtnAddress(text, a)) return 0;
  skribfuzz::Check(a.zone != 0, "an address of zone 0 taken");
  const std::string formatted = ibbs::FormatFtnAddress(a);
  ibbs::FtnAddress again;
  skribfuzz::Check(ibbs::ParseFtnAddress(formatted, again) && again.SameNode(a), "a formatted address reads otherwise");
  skribfuzz::Check(ibbs::MsgIdFrom(formatted + " 0000abcd", a), "a MSGID of the address not from it");
  skribfuzz::Check(ibbs::MsgIdFrom(ibbs::MsgIdValue(a, 0xabcd), a), "an exported MSGID not from its address");
  return 0;
}
