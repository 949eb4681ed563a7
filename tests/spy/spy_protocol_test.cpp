// The screen socket's messages as the watcher reads them: whole, whatever the pieces they
// arrive in; and a stream that is not a door's told apart at once.
#include <gtest/gtest.h>

#include "host/spy/spy_protocol.h"

namespace {

using namespace host::spy;

ScreenCopy Sample() {
  ScreenCopy s;
  for (size_t i = 0; i < s.cells.size(); ++i) s.cells[i] = static_cast<uint8_t>(i * 7);
  s.cursorColumn = 79;
  s.cursorRow = 24;
  s.cursorVisible = false;
  s.blinkEnabled = true;
  return s;
}

TEST(SpyProtocol, MessagesComeOutWholeWhateverTheirPieces) {
  const std::string stream = HelloMessage() + ScreenMessage(Sample()) + std::string(1, kBeepMessage) +
                             std::string(1, kKeysRefused) + ScreenMessage(ScreenCopy{}) + std::string(1, kDoorEnded);
  const std::vector<MessageType> expected = {kHelloMessage, kScreenMessage, kBeepMessage,
                                             kKeysRefused,  kScreenMessage, kDoorEnded};
  for (size_t piece : {size_t{1}, size_t{3}, size_t{4003}, size_t{4004}, stream.size()}) {
    SCOPED_TRACE(piece);
    MessageReader reader;
    std::vector<MessageType> got;
    std::vector<ScreenCopy> screens;
    for (size_t at = 0; at < stream.size(); at += piece) {
      reader.Feed(std::string_view(stream).substr(at, piece));
      MessageReader::Message m;
      while (reader.Next(m)) {
        got.push_back(m.type);
        if (m.type == kScreenMessage) screens.push_back(m.screen);
      }
    }
    EXPECT_FALSE(reader.malformed());
    EXPECT_EQ(got, expected);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0], Sample());
    EXPECT_EQ(screens[1], ScreenCopy{});
  }
}

TEST(SpyProtocol, WhatIsNotADoorsStream) {
  struct Case {
    std::string bytes;
    bool malformed;
    std::vector<MessageType> types;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", true, {}},
      {"HSKRIBSPY2", true, {}},
      {"HSKRIB", false, {}},  // the start of a hello: more to come
      {std::string(1, kNotOwner), false, {kNotOwner}},
      {HelloMessage() + "Z", true, {kHelloMessage}},
      {HelloMessage() + "S" + std::string(100, 'x'), false, {kHelloMessage}},  // a screen still coming
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 12));
    MessageReader reader;
    reader.Feed(c.bytes);
    std::vector<MessageType> got;
    MessageReader::Message m;
    while (reader.Next(m)) got.push_back(m.type);
    EXPECT_EQ(reader.malformed(), c.malformed);
    EXPECT_EQ(got, c.types);
  }
}

}  // namespace
