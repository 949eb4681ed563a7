// The telnet filter of a caller's line: whatever a client sends (option storms, stray
// and truncated IAC sequences, subnegotiations that never end), decoding gives the same
// data and the same answers however the bytes are split across reads; answers are only
// whole three-byte negotiations, never more than one per request, and two sides answering
// each other fall silent within a bound, never sending more than they got; and door bytes
// without CR come through the encoder and a decoder unchanged.
//
// Input: byte 0 seeds the split points; the rest is what the client sends.
#include <string>

#include "fuzz_support.h"
#include "host/lines/telnet.h"

namespace {

using host::TelnetCodec;

struct Decoded {
  std::string data, replies;
};

Decoded DecodeInPieces(const uint8_t* in, size_t n, unsigned splitSeed) {
  TelnetCodec codec;
  (void)codec.Greeting();
  Decoded out;
  size_t at = 0;
  unsigned s = splitSeed | 1;
  while (at < n) {
    s = s * 1103515245u + 12345u;
    const size_t piece = splitSeed == 0 ? n - at : std::min<size_t>(n - at, 1 + (s >> 16) % 7);
    codec.Decode(in + at, piece, out.data, out.replies);
    at += piece;
  }
  return out;
}

bool IsNegotiation(const std::string& replies) {
  if (replies.size() % 3 != 0) return false;
  for (size_t i = 0; i < replies.size(); i += 3) {
    const auto verb = static_cast<uint8_t>(replies[i + 1]);
    if (static_cast<uint8_t>(replies[i]) != host::kTelnetIac || verb < host::kTelnetWill || verb > host::kTelnetDont)
      return false;
  }
  return true;
}

size_t Requests(const uint8_t* in, size_t n) {
  size_t count = 0;
  for (size_t i = 0; i + 1 < n; ++i)
    if (in[i] == host::kTelnetIac && in[i + 1] >= host::kTelnetWill && in[i + 1] <= host::kTelnetDont) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using skribfuzz::Check;
  if (size == 0) return 0;
  const uint8_t* in = data + 1;
  const size_t n = size - 1;

  const Decoded whole = DecodeInPieces(in, n, 0);
  const Decoded pieces = DecodeInPieces(in, n, data[0]);
  Check(whole.data == pieces.data, "decoded data depends on how the bytes were split");
  Check(whole.replies == pieces.replies, "answers depend on how the bytes were split");
  Check(IsNegotiation(whole.replies), "an answer that is no whole negotiation");
  Check(whole.replies.size() / 3 <= Requests(in, n), "more answers than requests");
  Check(whole.data.size() <= n, "decoding made data up");

  // The client's bytes, then two codecs answering each other: the exchange never grows,
  // and ends (an option comes into force at most eight times a side).
  {
    TelnetCodec door, client;
    std::string toClient = door.Greeting(), toDoor;
    std::string ignored;
    door.Decode(in, n, ignored, toClient);
    size_t before = toClient.size();
    for (int round = 0; round < 64 && !(toClient.empty() && toDoor.empty()); ++round) {
      std::string a, b;
      client.Decode(reinterpret_cast<const uint8_t*>(toClient.data()), toClient.size(), ignored, a);
      door.Decode(reinterpret_cast<const uint8_t*>(toDoor.data()), toDoor.size(), ignored, b);
      toDoor = a;
      toClient = b;
      Check(toDoor.size() + toClient.size() <= before + 12, "a telnet exchange that grows");
      before = toDoor.size() + toClient.size();
    }
    Check(toClient.empty() && toDoor.empty(), "two codecs that never fall silent");
  }

  // Door output: every byte but CR survives the encoder and a fresh decoder (which, as
  // the door's own side, reads a DEL as backspace).
  {
    TelnetCodec door, client;
    std::string wire, plain, back, replies;
    for (size_t i = 0; i < n; ++i) {
      if (in[i] == '\r') continue;
      plain.push_back(static_cast<char>(in[i] == 127 ? 8 : in[i]));
      door.Encode(in[i], wire);
    }
    client.Decode(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), back, replies);
    Check(back == plain, "door bytes changed on the wire");
  }
  return 0;
}
