#pragma once
// Counted texts with a fixed maximum: storing a longer text keeps its first characters.
#include <cstddef>
#include <string>
#include <string_view>

namespace morval {

template <std::size_t Max>
class BoundedText {
 public:
  static constexpr std::size_t kMax = Max;
  BoundedText() = default;
  BoundedText(std::string_view s) { Assign(s); }  // NOLINT: implicit, like a Pascal string
  BoundedText& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  void Assign(std::string_view s) { text_.assign(s.substr(0, Max)); }
  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char operator[](std::size_t i) const { return text_[i]; }
  bool operator==(std::string_view s) const { return text_ == s; }

 private:
  std::string text_;
};

}  // namespace morval
