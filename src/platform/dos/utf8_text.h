#pragma once
// UTF-8 read strictly, for texts from the host that must come out as valid UTF-8: a byte
// that does not begin a well-formed sequence (overlong, a surrogate, past U+10FFFF, cut
// short) is one bad byte and stands as U+FFFD.
#include <string>
#include <string_view>

namespace morval {

struct MendedUtf8 {
  std::string text;
  bool exact = true;  // no byte had to be replaced
};

MendedUtf8 MendUtf8(std::string_view bytes);

// The length of the well-formed sequence at `i`, 0 when the byte there begins none.
std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t i);

}  // namespace morval
