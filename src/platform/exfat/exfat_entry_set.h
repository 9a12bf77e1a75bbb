#pragma once
// Entry sets: a file entry, its stream extension and its file name entries, read whole
// and checked whole (the set checksum on every read), and the single primary entries
// of the root (volume label, allocation bitmap, up-case table, volume GUID), each
// recognised by its type code.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/dos/le_bytes.h"
#include "platform/dos/status.h"
#include "platform/exfat/exfat_chain.h"
#include "platform/exfat/exfat_raw.h"

namespace morval::exfat {

// One of a file's three times: DOS date (high half) and time (low half) in 2-second
// steps, 10 ms steps on top (0-199), and the offset from UTC the writer was in.
struct Timestamp {
  std::uint32_t dos = 0;
  std::uint8_t ten_ms = 0;
  std::optional<int> utc_offset_minutes;  // none when the writer did not record it

  std::uint16_t date() const { return static_cast<std::uint16_t>(dos >> 16); }
  std::uint16_t time() const { return static_cast<std::uint16_t>(dos & 0xFFFF); }
  bool operator==(const Timestamp&) const = default;
};

struct FileSet {
  std::uint8_t secondaries = 0;  // entries after the file entry
  std::uint16_t checksum = 0;
  std::uint16_t attributes = 0;
  Timestamp created, modified, accessed;
  StreamPlace data;               // first cluster, length, NoFatChain
  std::uint64_t valid_length = 0;
  std::uint16_t name_hash = 0;
  std::u16string name;

  bool directory() const;
};

// What a directory entry's type byte makes of it.
enum class EntryKind {
  kEnd,             // no entry, nor any after it
  kDeleted,         // InUse clear
  kFile,            // the first entry of a set
  kBitmap,
  kUpcase,
  kLabel,
  kGuid,
  kBenignPrimary,   // not known, and may be passed over with its secondaries
  kCriticalUnknown, // not known, and may not: damage
  kSecondary,       // in use outside a set: damage
};
EntryKind KindOf(std::uint8_t type);

// The set whose entries `set` holds (32 bytes each, the file entry first, as many as its
// SecondaryCount says); 162 for one that is damaged: a checksum that does not match, a
// stream extension or name entries missing or out of order, a name length past its
// entries, units no name may hold, data outside the heap.
Result<FileSet> ParseFileSet(std::span<const std::uint8_t> set, const ExfatGeometry& g);
// The same checks alone, nothing decoded: a walk reads the fields it needs in place.
Status CheckFileSet(std::span<const std::uint8_t> set, const ExfatGeometry& g);
// All of them but the set checksum, which a scan works out for many sets at once
// (SetChecksums) and compares with SetChecksumOf.
Status CheckSetFields(std::span<const std::uint8_t> set, const ExfatGeometry& g);
inline std::uint16_t SetChecksumOf(const std::uint8_t* set) { return Le16(set + raw::kSetChecksum); }

// The fields of a set that CheckFileSet found sound, read where it lies (`set` its file
// entry, the entries after it in one piece of memory).
inline StreamPlace StreamOf(const std::uint8_t* set) {
  const std::uint8_t* stream = set + raw::kEntryBytes;
  StreamPlace p;
  p.first_cluster = Le32(stream + raw::kFirstCluster);
  p.length = Le64(stream + raw::kDataLength);
  p.no_fat_chain = (stream[raw::kSecondaryFlags] & raw::kNoFatChain) != 0;
  return p;
}
inline std::uint16_t AttributesOf(const std::uint8_t* set) { return Le16(set + raw::kFileAttributes); }
// DOS date (high half) and time.
inline std::uint32_t ModifiedOf(const std::uint8_t* set) { return Le32(set + raw::kModifyTimestamp); }
inline std::size_t NameLengthOf(const std::uint8_t* set) { return set[raw::kEntryBytes + raw::kNameLength]; }
inline char16_t NameUnitOf(const std::uint8_t* set, std::size_t i) {
  const std::uint8_t* entry = set + (2 + i / raw::kNameUnitsPerEntry) * raw::kEntryBytes;
  return static_cast<char16_t>(Le16(entry + raw::kNameChars + 2 * (i % raw::kNameUnitsPerEntry)));
}
void AppendName(const std::uint8_t* set, std::u16string& name);
void StampsOf(const std::uint8_t* set, Timestamp& created, Timestamp& accessed);
// The name entries a name of `name_length` units fills.
inline std::size_t NameEntries(std::size_t name_length) {
  return (name_length + raw::kNameUnitsPerEntry - 1) / raw::kNameUnitsPerEntry;
}

// The count of entries of the set that begins with `file_entry`, 0 when the count is not
// one a set can have.
inline std::size_t SetEntries(const std::uint8_t* file_entry) {
  const std::size_t secondaries = file_entry[raw::kSecondaryCount];
  if (secondaries < raw::kMinSecondaries || secondaries > raw::kMaxSecondaries) return 0;
  return secondaries + 1;
}

// The set with the attributes changed and its checksum made again: the bytes of the
// file entry from its SetChecksum to the end of its FileAttributes, one write.
std::array<std::uint8_t, 4> ChangedAttributeField(std::span<const std::uint8_t> set, std::uint16_t attributes);

// The entries of the root that allocate (bitmap, up-case table).
StreamPlace AllocationOf(const std::uint8_t* entry);
// A label entry's label, its UTF-16 units (at most 11).
std::u16string LabelOf(const std::uint8_t* entry);

}  // namespace morval::exfat
