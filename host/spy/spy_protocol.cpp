/*
 * Turns screens, notices and the hello into byte strings, and takes such a stream apart again.
 * Bytes collect in the reader's buffer until a whole message is there; the hello must come first,
 * save for a refusal, and a message's bytes leave the buffer only once it is complete.
 */
#include "host/spy/spy_protocol.h"

#include <cstring>

namespace host::spy {

ScreenCopy ScreenCopy::Of(const ScreenImage& image) {
  ScreenCopy copy;
  // Without cells the copy keeps its zeroed array, but the cursor and blink state are still taken
  // over.
  if (image.cells) std::memcpy(copy.cells.data(), image.cells, kCellBytes);
  copy.cursorColumn = image.cursorColumn;
  copy.cursorRow = image.cursorRow;
  copy.cursorVisible = image.cursorVisible;
  copy.blinkEnabled = image.blinkEnabled;
  return copy;
}

ScreenImage ScreenCopy::Image() const {
  ScreenImage image;
  image.cells = cells.data();
  image.cursorColumn = cursorColumn;
  image.cursorRow = cursorRow;
  image.cursorVisible = cursorVisible;
  image.blinkEnabled = blinkEnabled;
  return image;
}

std::string HelloMessage() { return std::string(1, kHelloMessage) + kHello; }

std::string ScreenMessage(const ScreenCopy& screen) {
  std::string m(1, kScreenMessage);
  m.append(reinterpret_cast<const char*>(screen.cells.data()), kCellBytes);
  // The reader takes both back as unsigned bytes, so only positions 0 to 255 survive the trip.
  m.push_back(static_cast<char>(screen.cursorColumn));
  m.push_back(static_cast<char>(screen.cursorRow));
  m.push_back(static_cast<char>((screen.cursorVisible ? kFlagCursorVisible : 0) | (screen.blinkEnabled ? kFlagBlink : 0)));
  return m;
}

std::string NoticeMessage(std::string_view cp437Line) {
  // The length travels in one byte, so 255 is the most it can state.
  const std::string_view text = cp437Line.substr(0, 255);
  std::string m(1, kNoticeMessage);
  m.push_back(static_cast<char>(text.size()));
  m.append(text);
  return m;
}

// Takes at most one message per call, so call it until it returns false. Only the fields of the
// returned type are written; a reused message keeps its older screen or text.
bool MessageReader::Next(Message& message) {
  if (malformed_ || pending_.empty()) return false;
  const char type = pending_[0];
  if (!helloSeen_ && type == kNotOwner) {  // the refusal comes in place of the hello
    pending_.erase(0, 1);
    message.type = kNotOwner;
    return true;
  }
  if (!helloSeen_) {
    // Checked byte by byte, so a stranger on the socket is told apart at once.
    const size_t have = std::min(pending_.size(), 1 + kHelloLength);
    if (HelloMessage().compare(0, have, pending_, 0, have) != 0) {
      malformed_ = true;
      return false;
    }
    // A matching start such as "HSK" waits for the rest, while "HX" has already failed above.
    if (have < 1 + kHelloLength) return false;
    pending_.erase(0, 1 + kHelloLength);
    helloSeen_ = true;
    message.type = kHelloMessage;
    return true;
  }
  switch (type) {
    case kScreenMessage: {
      // Type byte and payload make 4004 bytes; until all are there nothing is consumed.
      if (pending_.size() < 1 + kScreenPayload) return false;
      ScreenCopy& s = message.screen;
      std::memcpy(s.cells.data(), pending_.data() + 1, kCellBytes);
      const auto* tail = reinterpret_cast<const uint8_t*>(pending_.data() + 1 + kCellBytes);
      s.cursorColumn = tail[0];
      s.cursorRow = tail[1];
      s.cursorVisible = (tail[2] & kFlagCursorVisible) != 0;
      s.blinkEnabled = (tail[2] & kFlagBlink) != 0;
      pending_.erase(0, 1 + kScreenPayload);
      message.type = kScreenMessage;
      return true;
    }
    case kNoticeMessage: {
      if (pending_.size() < 2) return false;
      // Through uint8_t, since a signed char would turn a length of 200 into -56 and then a huge
      // size_t.
      const size_t length = static_cast<uint8_t>(pending_[1]);
      if (pending_.size() < 2 + length) return false;
      message.text = pending_.substr(2, length);
      pending_.erase(0, 2 + length);
      message.type = kNoticeMessage;
      return true;
    }
    case kBeepMessage:
    case kKeysRefused:
    case kNotOwner:
    case kDoorEnded:
      pending_.erase(0, 1);
      message.type = static_cast<MessageType>(type);
      return true;
    default:
      // An unknown type has no known length, so the next message's start cannot be found.
      malformed_ = true;
      return false;
  }
}

}  // namespace host::spy
