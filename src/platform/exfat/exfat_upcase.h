#pragma once
// The up-case table: what each UTF-16 unit is in capitals, as the volume itself says.
// Names are matched and aliases made through it. Stored compressed: a unit 0xFFFF and a
// count stand for that many units that are their own capitals. A table whose checksum
// does not match, that runs past the 65,536 units or is cut in a run, is not believed:
// the volume then falls back to the capitals of ASCII and Latin-1, as Linux's driver
// falls back to its own table.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morval::exfat {

class UpcaseTable {
 public:
  // The fallback table.
  static UpcaseTable Default();
  // The table stored as `bytes`, nullopt when it is damaged (see above).
  static std::optional<UpcaseTable> Load(std::span<const std::uint8_t> bytes, std::uint32_t checksum);

  char16_t Upcase(char16_t unit) const { return unit < map_.size() ? map_[unit] : unit; }
  std::u16string Upcase(std::u16string_view name) const;

 private:
  std::vector<char16_t> map_;
};

}  // namespace morval::exfat
