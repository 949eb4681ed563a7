// A text of at most N bytes of code page 437; a longer value is cut on assignment.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

template <size_t N>
class BoundedText {
 public:
  static constexpr size_t kMax = N;
  BoundedText() = default;
  BoundedText(std::string_view text) { assign(text); }  // NOLINT: assignment from text is the point
  BoundedText(const char* text) { assign(text); }       // NOLINT
  BoundedText(const std::string& text) { assign(text); }  // NOLINT
  BoundedText& operator=(std::string_view text) { assign(text); return *this; }
  BoundedText& operator=(const char* text) { assign(text); return *this; }
  BoundedText& operator=(const std::string& text) { assign(text); return *this; }

  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char operator[](size_t i) const { return text_[i]; }
  bool operator==(std::string_view other) const { return text_ == other; }

 private:
  void assign(std::string_view text) { text_.assign(text.substr(0, N)); }
  std::string text_;
};
