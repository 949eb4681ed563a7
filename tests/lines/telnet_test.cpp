// The telnet codec: negotiation, escaping, CR handling, hostile and split input, the pace
// at which commands are taken.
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

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240, NOP = 241;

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

// Each request that changes an option's state gets one answer; one for the state the
// option already has gets none, however often it comes (RFC 1143).
TEST(Telnet, AnsweredOncePerChangeOfState) {
  const struct {
    const char* name;
    std::string in;
    std::string replies;
  } rows[] = {
      {"echo toggled: every change answered",
       B({IAC, DONT, 1, IAC, DO, 1, IAC, DONT, 1, IAC, DO, 1}),
       B({IAC, WONT, 1, IAC, WILL, 1, IAC, WONT, 1, IAC, WILL, 1})},
      {"echo turned off three times: one answer", B({IAC, DONT, 1, IAC, DONT, 1, IAC, DONT, 1}), B({IAC, WONT, 1})},
      {"echo asked for while in force: none", B({IAC, DO, 1, IAC, DO, 1, IAC, DO, 1}), ""},
      {"the caller's binary confirmed again: none", B({IAC, WILL, 0, IAC, WILL, 0}), ""},
      {"the caller ends binary, twice, then resumes", B({IAC, WONT, 0, IAC, WONT, 0, IAC, WILL, 0}),
       B({IAC, DONT, 0, IAC, DO, 0})},
      {"suppress go-ahead stopped and asked again", B({IAC, DONT, 3, IAC, DO, 3, IAC, DO, 3}),
       B({IAC, WONT, 3, IAC, WILL, 3})},
      // In force once by the client's first answer, seven more times here; then no more.
      {"echo toggled nine times: on eight times in all",
       Repeat(B({IAC, DONT, 1, IAC, DO, 1}), 9), Repeat(B({IAC, WONT, 1, IAC, WILL, 1}), 7) + Repeat(B({IAC, WONT, 1}), 3)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TelnetCodec t;
    (void)t.Greeting();
    // The client agrees to everything offered first.
    ASSERT_EQ(Feed(t, B({IAC, DO, 1, IAC, DO, 3, IAC, DO, 0, IAC, WILL, 0})).replies, "");
    const Decoded d = Feed(t, row.in);
    EXPECT_EQ(d.data, "");
    EXPECT_EQ(d.replies, row.replies);
  }
}

// Two of these codecs on either end of a line, after any burst of requests, fall silent.
// Requests that the far codec did not make leave it answering the door's answers as new
// requests ("you stopped echoing: then don't"; "you echo again: then do"): the exchange
// ends when one side no longer lets the option come back.
TEST(Telnet, TwoCodecsAnsweringEachOtherFallSilent) {
  const struct {
    const char* name;
    std::string burst;  // what the far side's user sends first
  } rows[] = {
      {"the greetings alone", ""},
      {"echo toggled", B({IAC, DONT, 1, IAC, DO, 1, IAC, DONT, 1, IAC, DO, 1, IAC, DONT, 1})},
      {"contradicting requests", B({IAC, WILL, 1, IAC, WONT, 1, IAC, WILL, 1, IAC, DO, 0, IAC, DONT, 0, IAC, DO, 0})},
      {"unknown options both ways", B({IAC, WILL, 24, IAC, DO, 31, IAC, WILL, 24, IAC, DO, 31})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TelnetCodec door, far;
    std::string toFar = door.Greeting(), toDoor = far.Greeting() + row.burst, ignored;
    int rounds = 0;
    while ((!toFar.empty() || !toDoor.empty()) && rounds < 50) {
      std::string a, b;
      far.Decode(reinterpret_cast<const uint8_t*>(toFar.data()), toFar.size(), ignored, a);
      door.Decode(reinterpret_cast<const uint8_t*>(toDoor.data()), toDoor.size(), ignored, b);
      toDoor = a;
      toFar = b;
      ++rounds;
    }
    // An option comes into force at most eight times on a side, and is refused after.
    EXPECT_LE(rounds, 2 * 8 + 4);
    EXPECT_TRUE(toFar.empty() && toDoor.empty());
  }
}

// Data is never held back; command bytes are taken only while the budget lasts, and the
// rest is taken later as if it had come whole.
TEST(Telnet, CommandsTakenWithinABudget) {
  const std::string in = B({'a', 'b', IAC, DO, 24, 'c', IAC, IAC, IAC, SB, 24, 'x', IAC, SE, 'd', IAC, WILL, 31, 'e'});
  const struct {
    const char* name;
    std::string in;
    size_t budget;
    size_t taken;
    std::string data;
    size_t left;  // of the budget
  } rows[] = {
      {"data costs nothing", "hello", 0, 5, "hello", 0},
      {"stops at the first command byte", in, 0, 2, "ab", 0},
      {"a command partly taken", in, 2, 4, "ab", 0},
      {"IAC IAC costs two", in, 5, 8, "abc\xFF", 0},
      {"a subnegotiation's bytes are commands", in, 10, 13, "abc\xFF", 0},
      {"enough for all", in, 15, in.size(), "abc\xFF" "de", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TelnetCodec t;
    std::string data, replies;
    size_t budget = row.budget;
    const size_t taken = t.Decode(reinterpret_cast<const uint8_t*>(row.in.data()), row.in.size(), data, replies, budget);
    EXPECT_EQ(taken, row.taken);
    EXPECT_EQ(data, row.data);
    EXPECT_EQ(budget, row.left);
    EXPECT_LE(replies.size(), row.budget - row.left);  // never more answer than command
    // The rest, with budget to spare, gives what the whole would have.
    size_t more = 100;
    (void)t.Decode(reinterpret_cast<const uint8_t*>(row.in.data()) + taken, row.in.size() - taken, data, replies, more);
    TelnetCodec whole;
    const Decoded all = Feed(whole, row.in);
    EXPECT_EQ(data, all.data);
    EXPECT_EQ(replies, all.replies);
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
      // Far beyond the 16 KiB that libtelnet would keep before it took the rest for data.
      {"a subnegotiation of any length is skipped whole",
       B({'a', IAC, SB, 24}) + std::string(100000, 'z') + B({IAC, SE, 'b'}), "ab"},
      {"a subnegotiation cut short by a command ends there", B({'a', IAC, SB, 24, 'x', IAC, NOP, 'b'}), "ab"},
      {"an IAC SB inside one starts the next", B({'a', IAC, SB, 24, 'x', IAC, SB, 31, 'y', IAC, SE, 'b'}), "ab"},
      // A COMPRESS2 subnegotiation switches nothing on: what follows is the caller's data
      // as sent (a zlib stream of "hello hello hello hello" here), not inflated.
      {"COMPRESS2 starts no decompression",
       B({IAC, SB, 86, IAC, SE, 120, 156, 203, 72, 205, 201, 201, 87, 200, 64, 39, 1, 104, 3, 8, 177}),
       B({120, 156, 203, 72, 205, 201, 201, 87, 200, 64, 39, 1, 104, 3, 8, 177})},
      {"CR IAC IAC stays CR then 255", B({13, IAC, IAC}), B({13, 255})},
      {"CR, a command, LF is one CR", B({'a', 13, IAC, NOP, 10, 'b'}), B({'a', 13, 'b'})},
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
