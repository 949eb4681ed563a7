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
  const std::string notice = "No shell \xFE here";
  const std::string stream = HelloMessage() + ScreenMessage(Sample()) + std::string(1, kBeepMessage) +
                             std::string(1, kKeysRefused) + NoticeMessage(notice) + NoticeMessage("") +
                             ScreenMessage(ScreenCopy{}) + std::string(1, kDoorEnded);
  const std::vector<MessageType> expected = {kHelloMessage,  kScreenMessage, kBeepMessage,   kKeysRefused,
                                             kNoticeMessage, kNoticeMessage, kScreenMessage, kDoorEnded};
  for (size_t piece : {size_t{1}, size_t{3}, size_t{4003}, size_t{4004}, stream.size()}) {
    SCOPED_TRACE(piece);
    MessageReader reader;
    std::vector<MessageType> got;
    std::vector<ScreenCopy> screens;
    std::vector<std::string> notices;
    for (size_t at = 0; at < stream.size(); at += piece) {
      reader.Feed(std::string_view(stream).substr(at, piece));
      MessageReader::Message m;
      while (reader.Next(m)) {
        got.push_back(m.type);
        if (m.type == kScreenMessage) screens.push_back(m.screen);
        if (m.type == kNoticeMessage) notices.push_back(m.text);
      }
    }
    EXPECT_FALSE(reader.malformed());
    EXPECT_EQ(got, expected);
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0], Sample());
    EXPECT_EQ(screens[1], ScreenCopy{});
    EXPECT_EQ(notices, (std::vector<std::string>{notice, ""}));
  }
  // A notice is one line of at most 255 bytes: a longer text is cut, never a wrong length.
  MessageReader reader;
  reader.Feed(HelloMessage() + NoticeMessage(std::string(300, 'x')) + std::string(1, kDoorEnded));
  MessageReader::Message m;
  ASSERT_TRUE(reader.Next(m));
  ASSERT_TRUE(reader.Next(m));
  EXPECT_EQ(m.text, std::string(255, 'x'));
  ASSERT_TRUE(reader.Next(m));
  EXPECT_EQ(m.type, kDoorEnded);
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
