#pragma once
// A scanner of what, in a program's output, could act on the terminal that shows it or
// split a record where a line reader reads it: the C0 controls but the line end, DEL,
// the C1 controls (raw, or as UTF-8), U+2028/U+2029, the bidirectional overrides and
// isolates, and bytes that are no UTF-8.
#include <string>
#include <string_view>

namespace morval::test {

// Empty when `text` holds none of them; else where the first is and its bytes in hex
// ("at 17: 1b"), for a failure message.
std::string FirstActingBytes(std::string_view text);

}  // namespace morval::test
