#pragma once
// A text output that keeps what is written as standard output would carry it: code page
// 437 turned into UTF-8, "\n" line ends.
#include <string>
#include <string_view>

#include "platform/console/text_output.h"
#include "platform/dos/cp437.h"

namespace morval::test {

class StringOutput final : public TextOutput {
 public:
  void Write(std::string_view text) override { text_ += cp437::ToUtf8(text); }
  void EndLine() override { text_ += '\n'; }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace morval::test
