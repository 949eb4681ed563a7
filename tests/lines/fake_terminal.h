// A caller's terminal on the simulated host, as a line backend: it draws what the door
// sends on an 80 by 25 screen and answers the cursor-position request, as one of three
// kinds of terminal would, and types scripted keys when it sees a prompt.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/lines/line.h"
#include "host/sim/sim_host.h"

namespace linetest {

class FakeTerminal : public host::Line {
 public:
  enum class Kind {
    kUtf8,   // an xterm-class terminal: UTF-8, ESC[2J leaves the cursor, a form feed is a line feed
    kCp437,  // a BBS terminal: code page 437, ESC[2J and a form feed clear and home
    kDumb,   // code page 437 without ANSI: escape sequences are drawn as text, nothing answers
  };
  FakeTerminal(host::SimHost& sim, Kind kind, int64_t answerMicros = host::Millis(30));

  // When `seen` has arrived (after what earlier steps saw), type `keys` a moment later;
  // the screen's rows at that moment are kept in snapshots().
  void When(std::string seen, std::string keys);
  void Type(const std::string& keys);
  void WriteText(const std::string& text);  // put text on the screen, as a client's banner

  const std::string& received() const { return received_; }
  std::string Row(int row) const;  // 0-based, trailing blanks cut; glyphs as the terminal's bytes
  std::vector<std::string> Rows() const;
  const std::vector<std::vector<std::string>>& snapshots() const { return snapshots_; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return col_; }
  int answers() const { return answers_; }

  // Line
  bool CanWrite() override { return true; }
  size_t Room() override { return 256; }
  void Write(uint8_t byte) override;
  size_t Available() override { return toDoor_.size(); }
  size_t Read(uint8_t* dest, size_t max) override;
  void SetModemControl(bool, bool) override {}
  host::ModemStatus Status() override;

 private:
  void Draw(uint8_t byte);
  void Put(const std::string& glyph);
  void LineFeed();
  void Csi(char final);
  void Clear();

  host::SimHost& sim_;
  Kind kind_;
  int64_t answerMicros_;
  std::string received_;
  std::deque<uint8_t> toDoor_;
  std::vector<std::vector<std::string>> cells_;
  int row_ = 0, col_ = 0;
  int state_ = 0;  // 0 text, 1 after ESC, 2 in a control sequence
  std::string params_;
  std::string utf8_;  // a UTF-8 character being collected
  int utf8Left_ = 0;
  int answers_ = 0;
  struct Step {
    std::string seen, keys;
  };
  std::deque<Step> steps_;
  size_t mark_ = 0;
  std::vector<std::vector<std::string>> snapshots_;
};

}  // namespace linetest
