/*
 * Builds the map that turns one UTF-16 unit into its capital, either from fixed Latin-1 ranges or
 * by unpacking a volume's table. Units past the end of map_ stand for themselves, so a short map
 * still answers for every unit.
 */
#include "platform/exfat/exfat_upcase.h"

#include <optional>

#include "platform/dos/le_bytes.h"
#include "platform/exfat/exfat_checksum.h"

namespace morval::exfat {
namespace {

constexpr std::size_t kUnits = 0x10000;
constexpr char16_t kIdentityRun = 0xFFFF;

}  // namespace

UpcaseTable UpcaseTable::Default() {
  UpcaseTable t;
  t.map_.resize(0x100);
  for (std::size_t u = 0; u < t.map_.size(); ++u) t.map_[u] = static_cast<char16_t>(u);
  for (char16_t u = 'a'; u <= 'z'; ++u) t.map_[u] = static_cast<char16_t>(u - 0x20);
  // Small letters here lie 0x20 above their capitals: 0xE9 becomes 0xC9. 0xFF stays out, its
  // capital being U+0178.
  for (char16_t u = 0xE0; u <= 0xFE; ++u)
    if (u != 0xF7) t.map_[u] = static_cast<char16_t>(u - 0x20);  // à-þ but ÷
  return t;
}

std::optional<UpcaseTable> UpcaseTable::Load(std::span<const std::uint8_t> bytes, std::uint32_t checksum) {
  if (bytes.size() % 2 != 0 || TableChecksum(bytes) != checksum) return std::nullopt;
  UpcaseTable t;
  t.map_.reserve(kUnits);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = Le16(bytes.data() + i);
    if (unit == kIdentityRun && i + 3 < bytes.size()) {
      const std::size_t run = Le16(bytes.data() + i + 2);
      // Tested before appending: after 0xFFF0 units a run of 0x10 fits, 0x11 is refused.
      if (t.map_.size() + run > kUnits) return std::nullopt;
      for (std::size_t k = 0; k < run; ++k) t.map_.push_back(static_cast<char16_t>(t.map_.size()));
      i += 2;
      continue;
    }
    if (t.map_.size() == kUnits) return std::nullopt;
    t.map_.push_back(unit);
  }
  return t;
}

std::u16string UpcaseTable::Upcase(std::u16string_view name) const {
  std::u16string out(name);
  for (char16_t& unit : out) unit = Upcase(unit);
  return out;
}

}  // namespace morval::exfat
