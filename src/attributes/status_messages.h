#pragma once
// The messages by which a failed search or attribute change is shown, in both modes.
#include <cstdint>
#include <string_view>

namespace morval {

// "File not found...", "Path not found...", "Access denied ..." and "No Matches
// found..." for 2, 3, 5 and 18; empty for every other status.
std::string_view StatusMessage(std::int16_t status);

}  // namespace morval
