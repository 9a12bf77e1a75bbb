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
#include <cstring>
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
// The same into `out`, which keeps its storage: ASCII, as most names are, a unit a byte.
void Utf16ToUtf8(std::u16string_view units, LongName& out);

// A long name's parts: the one stored first (the name's last) carries 0x40 with its
// sequence number; at most twenty parts of 13 UTF-16 units make a name.
inline constexpr std::uint8_t kLongNameLastPart = 0x40;
inline constexpr std::size_t kLongNameMaxParts = 20;
inline constexpr std::size_t kLongNamePartBytes = 32;
inline constexpr std::size_t kLongNamePartUnits = 13;

// The name of `count` parts stored one after another at `parts` (32 bytes each, in the
// order stored: the name's last part first) for the short entry `short_raw`, into `out`;
// false when they make no name (LongNameChain::Assemble says when). A scanner whose
// parts all lie in the piece it holds reads them there, with no copy.
bool AssembleLongName(const std::uint8_t* parts, std::size_t count, const std::uint8_t* short_raw, LongName& out);

// The long-name parts met since the last short entry, fed in on-disk order. The parts
// are kept as stored, from the last one that begins a chain (0x40), and looked at only
// when the name is asked for: a listing that shows no long name pays a copy of 32 bytes
// a part and nothing else.
class LongNameChain {
 public:
  // A live long-name record (attribute 0F, not deleted).
  void AddPart(const std::uint8_t* raw) {
    if ((raw[0] & kLongNameLastPart) != 0) count_ = 0;  // a new chain begins here, whatever came before it
    if (count_ < kLongNameMaxParts) std::memcpy(stored_ + count_ * kLongNamePartBytes, raw, kLongNamePartBytes);
    ++count_;
  }
  // Any record that is neither a long-name part nor the short entry of the chain (a
  // deleted entry, debris): the parts before it belong to nothing.
  void Break() { count_ = 0; }
  // The short entry after the parts: they are its own, to be read by Assemble until the
  // next part comes. False when there were none, as for most entries.
  bool ClaimFor(const std::uint8_t* short_raw) {
    claimed_ = count_;
    count_ = 0;
    if (claimed_ == 0) return false;
    std::memcpy(claimed_for_, short_raw, sizeof claimed_for_);
    return true;
  }
  // The name of the parts ClaimFor took, into `out` (not exact when a lone surrogate had
  // to be replaced). False when they make no name: a chain counts only when it is whole
  // (every part in its turn down to 1, each well formed, with the same checksum, and that
  // checksum the short entry's) and its units make a name (not empty, no middle part
  // that ends early).
  bool Assemble(LongName& out) const {
    return AssembleLongName(stored_, claimed_, claimed_for_, out);
  }
  // ClaimFor and Assemble at once.
  std::optional<LongName> TakeFor(const std::uint8_t* short_raw);

 private:
  std::size_t count_ = 0;    // parts since the last chain began; more than kLongNameMaxParts are not kept
  std::size_t claimed_ = 0;  // the parts ClaimFor took
  std::uint8_t claimed_for_[11] = {};  // the short entry's name, for the checksum
  std::uint8_t stored_[kLongNameMaxParts * kLongNamePartBytes] = {};  // in the order stored: the name's last part first
};

}  // namespace morval::fat
