#pragma once
// The attribute switches of a modification run ("+R", "-H", ...).
#include <cstdint>
#include <string_view>

namespace morval {

// The byte `attr` with every switch found in `switch_text` (already upper-cased) applied
// in the table's order, so that a switch given with its opposite ends as read-only
// cleared, hidden set, system cleared, archive set. The directory, label and high bits
// stay as they are.
std::uint8_t ApplySwitches(std::uint8_t attr, std::string_view switch_text);

}  // namespace morval
