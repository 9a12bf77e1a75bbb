#pragma once
// Long names of FAT directories. A long name is stored as a chain of 32-byte records
// (attribute 0F) right before the short entry it belongs to, last part first:
//   0 sequence number (1-20; 0x40 marks the part stored first, the name's last part)
//   1-10, 14-25, 28-31 thirteen UTF-16 code units; 11 attribute 0F; 12 type, 0;
//   13 checksum of the short entry's 11-byte name; 26-27 first cluster, 0.
// The name ends at the unit 0000 (units after it are FFFF) or fills the last part.
// DOS itself never shows them; they are kept beside the short name for scripts.
//
// A chain counts only when it is whole: every part in its turn down to 1, each with the
// same checksum, and that checksum the short entry's. A broken chain gives no name at
// all, never part of one or another entry's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos_types.h"
#include "platform/dos/utf8_text.h"
#include "platform/fat/fat_record.h"

namespace morval::fat {

// The checksum a long-name part holds of the short entry's 11 name bytes.
std::uint8_t ShortNameChecksum(const std::uint8_t* name11);

// UTF-16 as UTF-8; a surrogate without its partner becomes U+FFFD, and the text is then
// not exact.
MendedUtf8 Utf16ToUtf8(std::u16string_view units);

// The long-name parts met since the last short entry, fed in on-disk order.
class LongNameChain {
 public:
  // A live long-name record (attribute 0F, not deleted).
  void AddPart(const std::uint8_t* raw);
  // Any record that is neither a long-name part nor the short entry of the chain (a
  // deleted entry, debris): the chain before it belongs to nothing.
  void Break() {
    started_ = false;
    expected_ = 0;
  }
  // The short entry after the parts: its long name when the chain is whole and made for
  // it (not exact when a lone surrogate had to be replaced). The chain is used up either way.
  std::optional<LongName> TakeFor(const std::uint8_t* short_raw) {
    if (!started_) return std::nullopt;  // no parts before the entry, as for most entries
    return TakeChainFor(short_raw);
  }

 private:
  std::optional<LongName> TakeChainFor(const std::uint8_t* short_raw);
  static constexpr int kMaxParts = 20;
  static constexpr std::size_t kUnitsPerPart = 13;

  bool TakeUnits(const std::uint8_t* raw, int sequence, bool last_part);

  int expected_ = 0;  // the sequence number the next part must have; 0 once whole or broken
  bool started_ = false;  // a chain is under way or whole
  std::uint8_t checksum_ = 0;
  std::size_t length_ = 0;  // units of the whole name
  char16_t units_[kMaxParts * kUnitsPerPart] = {};
};

}  // namespace morval::fat
