/*
 * Plays the caller's terminal on a simulated line. Bytes written to it are recorded, drawn on a
 * grid of 25 rows by 80 cells and matched against scripted steps. Scripted keys and cursor reports
 * are both queued through Type after a delay on the simulated clock, and Read drains that queue.
 * The delayed events hold a pointer to the terminal, so it must outlive them.
 */
#include "fake_terminal.h"

#include <algorithm>
#include <cstdlib>

namespace linetest {

FakeTerminal::FakeTerminal(host::SimHost& sim, Kind kind, int64_t answerMicros)
    : sim_(sim), kind_(kind), answerMicros_(answerMicros), cells_(25, std::vector<std::string>(80)) {}

void FakeTerminal::When(std::string seen, std::string keys) { steps_.push_back({std::move(seen), std::move(keys)}); }

void FakeTerminal::Type(const std::string& keys) {
  for (char c : keys) toDoor_.push_back(static_cast<uint8_t>(c));
  sim_.NoteActivity();
}

void FakeTerminal::WriteText(const std::string& text) {
  for (char c : text) Draw(static_cast<uint8_t>(c));
}

std::string FakeTerminal::Row(int row) const {
  std::string text;
  // A cell holds a whole glyph, up to four bytes in UTF-8, or nothing if never drawn, so a row's
  // byte length is not its width.
  for (const std::string& cell : cells_[static_cast<size_t>(row)]) text += cell.empty() ? " " : cell;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> FakeTerminal::Rows() const {
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) rows.push_back(Row(r));
  return rows;
}

void FakeTerminal::Write(uint8_t byte) {
  received_.push_back(static_cast<char>(byte));
  sim_.NoteActivity();
  Draw(byte);
  if (!steps_.empty()) {
    // Only the front step is looked for, from just past the previous match, so one piece of output
    // cannot satisfy two steps.
    const size_t at = received_.find(steps_.front().seen, mark_);
    if (at != std::string::npos) {
      mark_ = at + steps_.front().seen.size();
      snapshots_.push_back(Rows());
      const std::string keys = steps_.front().keys;
      steps_.pop_front();
      sim_.At(sim_.Now() + host::Millis(100), [this, keys] { Type(keys); });
    }
  }
}

size_t FakeTerminal::Read(uint8_t* dest, size_t max) {
  size_t n = 0;
  while (n < max && !toDoor_.empty()) {
    dest[n++] = toDoor_.front();
    toDoor_.pop_front();
  }
  if (n) sim_.NoteActivity();
  return n;
}

host::ModemStatus FakeTerminal::Status() {
  host::ModemStatus s;
  s.dcd = s.dsr = s.cts = true;
  return s;
}

void FakeTerminal::Clear() {
  for (auto& row : cells_) std::fill(row.begin(), row.end(), std::string());
}

void FakeTerminal::LineFeed() {
  if (++row_ < 25) return;
  row_ = 24;
  cells_.erase(cells_.begin());
  cells_.emplace_back(80);
}

void FakeTerminal::Put(const std::string& glyph) {
  // The wrap waits for the next glyph: after 80 glyphs col_ rests at 80, and a CR LF then moves
  // down one row, not two.
  if (col_ >= 80) {
    col_ = 0;
    LineFeed();
  }
  cells_[static_cast<size_t>(row_)][static_cast<size_t>(col_++)] = glyph;
}

void FakeTerminal::Draw(uint8_t b) {
  if (state_ == 1) {
    state_ = b == '[' ? 2 : 0;
    params_.clear();
    return;
  }
  if (state_ == 2) {
    if (b >= 0x40 && b <= 0x7E) {
      state_ = 0;
      Csi(static_cast<char>(b));
    } else {
      params_.push_back(static_cast<char>(b));
    }
    return;
  }
  // A partial character cut short by another byte is dropped undrawn, and that byte is then
  // handled on its own.
  if (utf8Left_ > 0 && (b & 0xC0) == 0x80) {
    utf8_.push_back(static_cast<char>(b));
    if (--utf8Left_ == 0) Put(utf8_);
    return;
  }
  utf8Left_ = 0;
  switch (b) {
    case 27:
      if (kind_ == Kind::kDumb) Put("\x1B");  // drawn as its glyph
      else state_ = 1;
      return;
    case '\r': col_ = 0; return;
    case '\n': LineFeed(); return;
    case '\b': col_ = std::max(0, col_ - 1); return;
    case '\f':
      if (kind_ == Kind::kUtf8) {
        LineFeed();
      } else {
        Clear();
        row_ = col_ = 0;
      }
      return;
    default: break;
  }
  if (b < 32 || b == 127) return;
  if (kind_ == Kind::kUtf8 && b >= 0xC0) {
    utf8_ = std::string(1, static_cast<char>(b));
    // The lead byte gives the number of bytes to follow: 0xE2 waits for two, so E2 94 80 fills one
    // cell.
    utf8Left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    return;
  }
  Put(std::string(1, static_cast<char>(b)));
}

void FakeTerminal::Csi(char final) {
  std::vector<int> p;
  size_t start = 0;
  // Running while start equals the size gives even an empty parameter string one entry, 0, so p[0]
  // below always exists.
  while (start <= params_.size()) {
    const size_t semi = std::min(params_.find(';', start), params_.size());
    p.push_back(std::atoi(params_.substr(start, semi - start).c_str()));
    start = semi + 1;
  }
  const auto param = [&](size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; };
  switch (final) {
    case 'J':
      if (p[0] == 2) {
        Clear();
        if (kind_ == Kind::kCp437) row_ = col_ = 0;  // as BBS terminals do
      }
      break;
    case 'H':
    case 'f':
      row_ = std::min(param(0, 1), 25) - 1;
      col_ = std::min(param(1, 1), 80) - 1;
      break;
    case 'K':
      for (int c = col_; c < 80; ++c) cells_[static_cast<size_t>(row_)][static_cast<size_t>(c)].clear();
      break;
    case 'n':
      if (p[0] == 6 && answerMicros_ >= 0) {
        // The position is fixed when asked, counted from 1; drawing during the delay does not
        // change it.
        const std::string answer = "\x1B[" + std::to_string(row_ + 1) + ";" + std::to_string(col_ + 1) + "R";
        ++answers_;
        sim_.At(sim_.Now() + answerMicros_, [this, answer] { Type(answer); });
      }
      break;
    default:
      break;
  }
}

}  // namespace linetest
