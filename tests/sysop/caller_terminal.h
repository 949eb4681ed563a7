// The caller's side of the screen: a small ANSI terminal of 80 x 25 cells that the bytes
// the door sent are played into, written apart from the door's own interpreter so that
// the two can be compared. It wraps at column 80 at once and scrolls at row 25, as the
// PC terminals of the callers do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sysoptest {

// Take sorts each byte into text, control or escape sequence. Its state is kept between calls, so
// a sequence may be split over two Play calls. Every cursor move must keep column_ in 1 to 80 and
// row_ in 1 to 25, because Index does not check them.
class CallerTerminal {
 public:
  CallerTerminal() : cells_(80 * 25 * 2) { Clear(); }

  void Play(std::string_view bytes) {
    for (char ch : bytes) Take(static_cast<uint8_t>(ch));
  }

  uint8_t Char(int column, int row) const { return cells_[Index(column, row)]; }
  uint8_t Attr(int column, int row) const { return cells_[Index(column, row) + 1]; }
  std::string RowText(int row) const {
    std::string text;
    for (int c = 1; c <= 80; ++c) text.push_back(static_cast<char>(Char(c, row)));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  int column() const { return column_; }
  int row() const { return row_; }
  uint8_t attribute() const { return attribute_; }

 private:
  // Two bytes a cell, character first: column 3 of row 2 gives (80 + 2) * 2 = 164.
  static size_t Index(int column, int row) { return static_cast<size_t>(((row - 1) * 80 + column - 1) * 2); }

  // Blanks take the current attribute, so clearing after a blue background leaves a blue screen.
  void Clear() {
    for (size_t i = 0; i < cells_.size(); i += 2) {
      cells_[i] = ' ';
      cells_[i + 1] = attribute_;
    }
    column_ = row_ = 1;
  }

  // Moves down only; the column stays. On row 25 the top 160 bytes go and a blank row is added, so
  // the buffer stays at 4000 bytes.
  void LineFeed() {
    if (row_ < 25) {
      ++row_;
      return;
    }
    cells_.erase(cells_.begin(), cells_.begin() + 160);
    for (int c = 0; c < 80; ++c) {
      cells_.push_back(' ');
      cells_.push_back(attribute_);
    }
  }

  void Put(uint8_t c) {
    cells_[Index(column_, row_)] = c;
    cells_[Index(column_, row_) + 1] = attribute_;
    // Wraps as soon as column 80 is filled, so a character in the last cell of row 25 scrolls the
    // screen.
    if (++column_ > 80) {
      column_ = 1;
      LineFeed();
    }
  }

  // Holds at least one number, so p[0] can be read without a check. "2;13" gives {2, 13}, "" gives
  // {0} and ";5" gives {0, 5}.
  std::vector<int> Parameters() const {
    std::vector<int> numbers{0};
    for (char ch : sequence_) {
      if (ch == ';')
        numbers.push_back(0);
      else
        numbers.back() = numbers.back() * 10 + (ch - '0');
    }
    return numbers;
  }

  // Applies the codes from left to right, each changing only its own bits. 0;1;31;44 goes 0x07,
  // 0x0F, 0x0C, 0x1C: bright red on blue.
  void Sgr(const std::vector<int>& numbers) {
    static constexpr uint8_t kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour index to the PC's
    for (int n : numbers) {
      if (n == 0) attribute_ = 7;
      else if (n == 1) attribute_ |= 0x08;
      else if (n == 5) attribute_ |= 0x80;
      else if (n >= 30 && n <= 37) attribute_ = static_cast<uint8_t>((attribute_ & ~0x07) | kPc[n - 30]);
      else if (n >= 40 && n <= 47) attribute_ = static_cast<uint8_t>((attribute_ & ~0x70) | (kPc[n - 40] << 4));
    }
  }

  void Final(uint8_t c) {
    const std::vector<int> p = Parameters();
    // A missing or zero count means 1 for cursor moves. J tests p[0] itself, as there 0 and 2
    // differ.
    const int first = p[0] ? p[0] : 1;
    switch (c) {
      case 'H':
      case 'f':
        row_ = std::min(25, first);
        column_ = std::min(80, p.size() > 1 && p[1] ? p[1] : 1);
        break;
      case 'A': row_ = std::max(1, row_ - first); break;
      case 'B': row_ = std::min(25, row_ + first); break;
      case 'C': column_ = std::min(80, column_ + first); break;
      case 'D': column_ = std::max(1, column_ - first); break;
      case 'J':
        if (p[0] == 2) Clear();
        break;
      case 'K':
        // Erases to the end of the row in the current attribute and leaves the cursor where it is.
        for (int col = column_; col <= 80; ++col) {
          cells_[Index(col, row_)] = ' ';
          cells_[Index(col, row_) + 1] = attribute_;
        }
        break;
      case 'm': Sgr(p); break;
      default: break;  // n, s, u and the rest leave the picture alone
    }
  }

  void Take(uint8_t c) {
    if (state_ == 1) {
      // ESC followed by anything but '[' is dropped together with that byte.
      state_ = c == '[' ? 2 : 0;
      sequence_.clear();
      return;
    }
    if (state_ == 2) {
      if ((c >= '0' && c <= '9') || c == ';') {
        sequence_.push_back(static_cast<char>(c));
        return;
      }
      state_ = 0;
      Final(c);
      return;
    }
    switch (c) {
      case 27: state_ = 1; break;
      case 0:
      // 0 and 7 neither draw nor move the cursor.
      case 7: break;
      case 8:
        // Backspace only moves; the character stays until something overwrites it.
        if (column_ > 1) --column_;
        break;
      case 10: LineFeed(); break;
      case 12: Clear(); break;
      case 13: column_ = 1; break;
      default: Put(c); break;
    }
  }

  std::vector<uint8_t> cells_;
  int column_ = 1, row_ = 1;
  uint8_t attribute_ = 7;
  int state_ = 0;
  std::string sequence_;
};

}  // namespace sysoptest
