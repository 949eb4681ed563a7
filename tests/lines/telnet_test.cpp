// The telnet codec: negotiation, escaping, CR handling, hostile and split input.
#include <gtest/gtest.h>

#include <string>

#include "host/lines/telnet.h"

namespace {

using host::TelnetCodec;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

struct Decoded {
  std::string data, replies;
};

Decoded Feed(TelnetCodec& t, const std::string& in) {
  Decoded d;
  t.Decode(reinterpret_cast<const uint8_t*>(in.data()), in.size(), d.data, d.replies);
  return d;
}

TEST(Telnet, GreetingOffersWhatADoorNeeds) {
  TelnetCodec t;
  EXPECT_EQ(t.Greeting(), B({IAC, WILL, 1, IAC, WILL, 3, IAC, WILL, 0, IAC, DO, 0}));
}

TEST(Telnet, Negotiation) {
  const struct {
    const char* name;
    std::string in;
    std::string replies;
  } rows[] = {
      {"answers to our offers get no reply", B({IAC, DO, 1, IAC, DO, 3, IAC, DO, 0, IAC, WILL, 0}), ""},
      {"a refusal of echo is taken quietly", B({IAC, DONT, 1}), ""},
      {"an unknown DO is refused", B({IAC, DO, 24}), B({IAC, WONT, 24})},
      {"an unknown WILL is refused", B({IAC, WILL, 31}), B({IAC, DONT, 31})},
      {"a WILL SGA is welcome", B({IAC, WILL, 3}), B({IAC, DO, 3})},
      {"a WONT or DONT for an option that is off gets no reply", B({IAC, WONT, 24, IAC, DONT, 24}), ""},
      {"a repeated refusal does not loop", B({IAC, DO, 24, IAC, DO, 24}), B({IAC, WONT, 24, IAC, WONT, 24})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TelnetCodec t;
    (void)t.Greeting();
    const Decoded d = Feed(t, row.in);
    EXPECT_EQ(d.data, "");
    EXPECT_EQ(d.replies, row.replies);
  }
}

TEST(Telnet, OptionsTurnedOffLater) {
  TelnetCodec t;
  (void)t.Greeting();
  (void)Feed(t, B({IAC, DO, 1, IAC, DO, 0}));
  EXPECT_TRUE(t.WeWill(1));
  // The caller now asks us to stop echoing: we confirm once; asked again, silence.
  EXPECT_EQ(Feed(t, B({IAC, DONT, 1})).replies, B({IAC, WONT, 1}));
  EXPECT_FALSE(t.WeWill(1));
  EXPECT_EQ(Feed(t, B({IAC, DONT, 1})).replies, "");
  // And asked to echo again, we agree.
  EXPECT_EQ(Feed(t, B({IAC, DO, 1})).replies, B({IAC, WILL, 1}));
}

TEST(Telnet, DataFromTheCaller) {
  const struct {
    const char* name;
    std::string in;
    std::string data;
  } rows[] = {
      {"plain text", "hello", "hello"},
      {"CR NUL is CR", B({'a', 13, 0, 'b'}), B({'a', 13, 'b'})},
      {"CR LF is CR", "a\r\nb", "a\rb"},
      {"CR CR LF", "\r\r\n", "\r\r"},
      {"a lone LF stays", "a\nb", "a\nb"},
      {"NUL elsewhere stays", B({'a', 0, 'b'}), B({'a', 0, 'b'})},
      {"IAC IAC is 255", B({'x', IAC, IAC, 'y'}), B({'x', 255, 'y'})},
      {"commands are dropped", B({'a', IAC, 241, IAC, 246, IAC, 249, IAC, 244, 'b'}), "ab"},
      {"subnegotiation is skipped", B({'a', IAC, SB, 24, 0, 'x', 't', IAC, IAC, 'e', IAC, SE, 'b'}), "ab"},
      {"cp437 bytes pass", "\xC4\xCD\xFE", "\xC4\xCD\xFE"},
      {"DEL from the Backspace key is backspace", "linX\x7F" "e", "linX\be"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TelnetCodec t;
    EXPECT_EQ(Feed(t, row.in).data, row.data);
  }
}

TEST(Telnet, SequencesSplitAtEveryByte) {
  const std::string in = B({'A', 13, 0, IAC, DO, 24, 'B', IAC, IAC, 13, 10, IAC, SB, 31, 1, IAC, SE, 'C', 13});
  TelnetCodec whole;
  const Decoded all = Feed(whole, in);
  EXPECT_EQ(all.data, B({'A', 13, 'B', 255, 13, 'C', 13}));
  EXPECT_EQ(all.replies, B({IAC, WONT, 24}));
  TelnetCodec split;
  Decoded pieces;
  for (char c : in) {
    const Decoded d = Feed(split, std::string(1, c));
    pieces.data += d.data;
    pieces.replies += d.replies;
  }
  EXPECT_EQ(pieces.data, all.data);
  EXPECT_EQ(pieces.replies, all.replies);
}

TEST(Telnet, HostileInputNeverWedgesIt) {
  // A truncated IAC at the end, an endless subnegotiation, a flood of option requests:
  // afterwards ordinary text still comes through.
  TelnetCodec t;
  std::string junk = B({IAC});
  EXPECT_EQ(Feed(t, junk).data, "");
  EXPECT_EQ(Feed(t, B({IAC})).data, B({255}));  // the split IAC IAC
  std::string flood;
  for (int i = 0; i < 300; ++i) flood += B({IAC, DO, i % 256, IAC, WILL, (i * 7) % 256});
  const Decoded d = Feed(t, flood + "ok");
  EXPECT_EQ(d.data, "ok");
  EXPECT_LE(d.replies.size(), 3u * 600u);
  std::string sub = B({IAC, SB, 24});
  sub += std::string(100000, 'z');
  EXPECT_EQ(Feed(t, sub).data, "");
  EXPECT_EQ(Feed(t, B({IAC, SE}) + "text").data, "text");
}

TEST(Telnet, DoorBytesOnTheWire) {
  TelnetCodec binary;
  (void)binary.Greeting();
  std::string wire;
  for (uint8_t b : {uint8_t{'a'}, uint8_t{255}, uint8_t{13}, uint8_t{10}, uint8_t{0}}) binary.Encode(b, wire);
  EXPECT_EQ(wire, B({'a', IAC, IAC, 13, 10, 0}));
  // A client that refuses binary gets CR NUL for a bare CR (RFC 854).
  TelnetCodec nvt;
  (void)nvt.Greeting();
  std::string replies, data;
  const std::string refuse = B({IAC, DONT, 0});
  nvt.Decode(reinterpret_cast<const uint8_t*>(refuse.data()), refuse.size(), data, replies);
  wire.clear();
  for (uint8_t b : {uint8_t{13}, uint8_t{10}, uint8_t{255}}) nvt.Encode(b, wire);
  EXPECT_EQ(wire, B({13, 0, 10, IAC, IAC}));
}

}  // namespace
