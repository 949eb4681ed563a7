// What a door that offers its local screen (--spy) and a watcher (skrib-sysop attach) say
// to each other over the Unix-domain socket. The door speaks first with a hello; then it
// sends messages of one type byte and a fixed payload, and the watcher sends the sysop's
// keys as BIOS key bytes (an ordinary key its byte, an extended key 0 and its scan code).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"

namespace host::spy {

inline constexpr char kHello[] = "SKRIBSPY1";  // after the 'H' type byte
inline constexpr size_t kHelloLength = sizeof kHello - 1;
inline constexpr size_t kCellBytes = 80 * 25 * 2;

enum MessageType : char {
  kHelloMessage = 'H',
  kScreenMessage = 'S',    // 4000 cell bytes, cursor column, cursor row, flags
  kBeepMessage = 'B',
  kKeysRefused = 'K',      // another watcher has the keyboard: these keys were dropped
  kNotOwner = 'R',         // the connection was refused: not the socket's owner
  kDoorEnded = 'E',
  kNoticeMessage = 'N',    // a length byte, then that many bytes of code page 437: one line for the sysop
};

inline constexpr uint8_t kFlagCursorVisible = 0x01;
inline constexpr uint8_t kFlagBlink = 0x02;
inline constexpr size_t kScreenPayload = kCellBytes + 3;

// A screen as it travels: the cells copied, so it outlives the door's memory.
struct ScreenCopy {
  std::array<uint8_t, kCellBytes> cells{};
  int cursorColumn = 0;
  int cursorRow = 0;
  bool cursorVisible = true;
  bool blinkEnabled = true;

  static ScreenCopy Of(const ScreenImage& image);
  ScreenImage Image() const;  // points into this copy
  bool operator==(const ScreenCopy&) const = default;
};

std::string HelloMessage();
std::string ScreenMessage(const ScreenCopy& screen);
// One line for the watcher, cut to 255 bytes.
std::string NoticeMessage(std::string_view cp437Line);

// The watcher's side: bytes in as they arrive, whole messages out.
class MessageReader {
 public:
  struct Message {
    MessageType type = kHelloMessage;
    ScreenCopy screen;  // for kScreenMessage
    std::string text;   // for kNoticeMessage
  };
  void Feed(std::string_view bytes) { pending_.append(bytes); }
  // False while no whole message is waiting. `malformed` is set (and stays) when the
  // stream is not this protocol.
  bool Next(Message& message);
  bool malformed() const { return malformed_; }

 private:
  std::string pending_;
  bool helloSeen_ = false;
  bool malformed_ = false;
};

}  // namespace host::spy
