#pragma once
// The 32-byte directory entry as DOS keeps it on a FAT disk, its fields named once for
// every reader and writer of it (the FAT scanner and walk, the change's compare-and-set,
// a report that makes its line from the stored bytes):
//   0-7 name and 8-10 extension, blank-padded (a first byte 00 ends the directory, E5
//   marks a deleted entry, 05 stands for a name that begins with E5); 11 attribute;
//   13 creation time's tens of milliseconds (0-199); 14 creation time; 16 creation date;
//   18 access date; 20 first cluster bits 16-31 (FAT32 only: FAT12 and FAT16 keep other
//   data there); 22 time; 24 date; 26 first cluster bits 0-15; 28 size.
#include <cstddef>
#include <cstdint>

#include "platform/dos/le_bytes.h"

namespace morval {

namespace stored_entry {
inline constexpr std::size_t kBytes = 32;
inline constexpr std::size_t kNameBytes = 11;  // name and extension together
inline constexpr std::size_t kAttrOffset = 11;
inline constexpr std::size_t kCreatedCentisecondsOffset = 13;
inline constexpr std::size_t kCreatedTimeOffset = 14;
inline constexpr std::size_t kCreatedDateOffset = 16;
inline constexpr std::size_t kAccessedDateOffset = 18;
inline constexpr std::size_t kClusterHighOffset = 20;
inline constexpr std::size_t kTimeOffset = 22;
inline constexpr std::size_t kDateOffset = 24;
inline constexpr std::size_t kClusterLowOffset = 26;
inline constexpr std::size_t kSizeOffset = 28;
static_assert(kSizeOffset + 4 == kBytes, "the size is the record's last field");
}  // namespace stored_entry

// A file's entry read where it lies: the fields a report shows, with nothing decoded.
struct StoredEntry {
  const std::uint8_t* bytes;

  const char* name() const { return reinterpret_cast<const char*>(bytes); }  // the 11 stored bytes
  std::uint8_t attr() const { return bytes[stored_entry::kAttrOffset]; }
  std::uint16_t time() const { return Le16(bytes + stored_entry::kTimeOffset); }
  std::uint16_t date() const { return Le16(bytes + stored_entry::kDateOffset); }
  std::uint32_t size() const { return Le32(bytes + stored_entry::kSizeOffset); }
  std::uint8_t created_centiseconds() const { return bytes[stored_entry::kCreatedCentisecondsOffset]; }
  std::uint16_t created_time() const { return Le16(bytes + stored_entry::kCreatedTimeOffset); }
  std::uint16_t created_date() const { return Le16(bytes + stored_entry::kCreatedDateOffset); }
  std::uint16_t accessed_date() const { return Le16(bytes + stored_entry::kAccessedDateOffset); }
};

}  // namespace morval
