#pragma once
// UTF-8 read strictly, for texts from the host that must come out as valid UTF-8. What
// does not make a well-formed sequence (overlong, a surrogate, past U+10FFFF, cut short)
// stands as U+FFFD, one for each maximal part of a sequence that went wrong, as Unicode
// recommends and Python's and browsers' decoders do.
#include <string>
#include <string_view>

namespace morval {

struct MendedUtf8 {
  std::string text;
  bool exact = true;  // no byte had to be replaced
};

MendedUtf8 MendUtf8(std::string_view bytes);

struct Utf8Step {
  std::size_t length;  // bytes taken, at least 1
  bool valid;          // they make one well-formed character; else one U+FFFD stands for them
};
// The sequence that begins at `i` (i < size).
Utf8Step NextUtf8Step(std::string_view bytes, std::size_t i);

}  // namespace morval
