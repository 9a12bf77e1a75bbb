#include "cmdline/switches.h"

#include <array>

#include "platform/dos/dos_types.h"

namespace morval {
namespace {

struct Switch {
  std::string_view text;  // counts wherever it occurs in the switch parameter
  std::uint8_t bit;
  bool set;
};

// In the order they are tested: a later switch wins over an earlier one.
constexpr std::array<Switch, 8> kSwitches = {{
    {"+R", AttrReadOnly, true},
    {"-R", AttrReadOnly, false},
    {"-H", AttrHidden, false},
    {"+H", AttrHidden, true},
    {"+S", AttrSystem, true},
    {"-S", AttrSystem, false},
    {"-A", AttrArchive, false},
    {"+A", AttrArchive, true},
}};

}  // namespace

std::uint8_t ApplySwitches(std::uint8_t attr, std::string_view switch_text) {
  for (const auto& sw : kSwitches) {
    if (switch_text.find(sw.text) == std::string_view::npos) continue;
    attr = sw.set ? static_cast<std::uint8_t>(attr | sw.bit) : static_cast<std::uint8_t>(attr & ~sw.bit);
  }
  return attr;
}

}  // namespace morval
