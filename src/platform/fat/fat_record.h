#pragma once
// The 32-byte record of a FAT directory (platform/dos/stored_entry.h names its fields),
// and what the FAT's readers make of its first byte and attribute.
// Attribute 0F in the low six bits is a long-name part (fat_long_names.h).
#include <cstddef>
#include <cstdint>

#include "platform/dos/le_bytes.h"
#include "platform/dos/stored_entry.h"

namespace morval::fat {

inline constexpr std::size_t kEntryBytes = stored_entry::kBytes;
inline constexpr std::size_t kNameBytes = stored_entry::kNameBytes;
inline constexpr std::size_t kAttrOffset = stored_entry::kAttrOffset;
inline constexpr std::size_t kClusterHighOffset = stored_entry::kClusterHighOffset;
inline constexpr std::size_t kTimeOffset = stored_entry::kTimeOffset;
inline constexpr std::size_t kDateOffset = stored_entry::kDateOffset;
inline constexpr std::size_t kClusterLowOffset = stored_entry::kClusterLowOffset;
inline constexpr std::size_t kSizeOffset = stored_entry::kSizeOffset;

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
