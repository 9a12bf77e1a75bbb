#pragma once
// The 32-byte record of a FAT directory, its fields named once for every reader and
// writer of it (the scanner, the walk, the change's compare-and-set):
//   0-7 name and 8-10 extension, blank-padded (a first byte 00 ends the directory, E5
//   marks a deleted entry, 05 stands for a name that begins with E5); 11 attribute;
//   20 first cluster bits 16-31 (FAT32 only: FAT12 and FAT16 keep other data there);
//   22 time; 24 date; 26 first cluster bits 0-15; 28 size.
// Attribute 0F in the low six bits is a long-name part (fat_long_names.h).
#include <cstddef>
#include <cstdint>

#include "platform/dos/le_bytes.h"

namespace morval::fat {

inline constexpr std::size_t kEntryBytes = 32;
inline constexpr std::size_t kNameBytes = 11;  // name and extension together
inline constexpr std::size_t kAttrOffset = 11;
inline constexpr std::size_t kClusterHighOffset = 20;
inline constexpr std::size_t kTimeOffset = 22;
inline constexpr std::size_t kDateOffset = 24;
inline constexpr std::size_t kClusterLowOffset = 26;
inline constexpr std::size_t kSizeOffset = 28;
static_assert(kSizeOffset + 4 == kEntryBytes, "the size is the record's last field");

inline constexpr std::uint8_t kEndMark = 0x00;
inline constexpr std::uint8_t kDeletedMark = 0xE5;
inline constexpr std::uint8_t kE5Escape = 0x05;  // a first byte that stands for E5
inline constexpr std::uint8_t kLongNameAttr = 0x0F;
inline constexpr std::uint8_t kLongNameAttrMask = 0x3F;  // bits 6 and 7 do not make a part something else

// What a record is, by its first byte and attribute alone.
enum class Liveness { kEnd, kDeleted, kLongNamePart, kEntry };
inline Liveness LivenessOf(const std::uint8_t* raw) {
  if (raw[0] == kEndMark) return Liveness::kEnd;
  if (raw[0] == kDeletedMark) return Liveness::kDeleted;
  if ((raw[kAttrOffset] & kLongNameAttrMask) == kLongNameAttr) return Liveness::kLongNamePart;
  return Liveness::kEntry;
}

// The first cluster; `high_word` on FAT32 alone, whose record keeps bits 16-31 at 20.
inline std::uint32_t FirstClusterOf(const std::uint8_t* raw, bool high_word) {
  std::uint32_t first = morval::Le16(raw + kClusterLowOffset);
  if (high_word) first |= static_cast<std::uint32_t>(morval::Le16(raw + kClusterHighOffset)) << 16;
  return first;
}

}  // namespace morval::fat
