/*
 * Checks the raw entries of a directory set, decodes them, and makes the bytes that change a set's
 * attributes. ParseFileSet goes through CheckFileSet, which runs CheckSetFields and then compares
 * the checksum, before it reads a field. AppendName and StampsOf check nothing themselves, so
 * their callers must pass a set already found sound. No state is kept between calls.
 */
#include "platform/exfat/exfat_entry_set.h"

#include <algorithm>
#include <vector>

#include "platform/dos/dos_types.h"
#include "platform/dos/le_bytes.h"
#include "platform/exfat/exfat_checksum.h"
#include "platform/exfat/exfat_names.h"
#include "platform/exfat/exfat_raw.h"

namespace morval::exfat {
namespace {

Status Damage() { return DosError::kGeneralFailure; }

// The field is a 7-bit two's complement number under the valid bit. 0x84 gives 4 quarters, +60
// minutes; 0xFC has 0x7C = 124 in its low bits, and 124 - 128 = -4 gives -60.
std::optional<int> UtcOffset(std::uint8_t field) {
  if ((field & raw::kUtcOffsetValid) == 0) return std::nullopt;
  // Bits 0-6 are a signed count of quarter hours.
  const int quarters = (field & 0x40) != 0 ? static_cast<int>(field & 0x7F) - 0x80 : static_cast<int>(field & 0x7F);
  return quarters * 15;
}

// `ten_ms` is nullopt for the access time, which has no 10 ms field on disk; the result then holds
// 0.
Timestamp StampAt(const std::uint8_t* file, std::size_t stamp, std::optional<std::size_t> ten_ms, std::size_t utc) {
  Timestamp t;
  t.dos = Le32(file + stamp);
  t.ten_ms = ten_ms ? file[*ten_ms] : 0;
  t.utc_offset_minutes = UtcOffset(file[utc]);
  return t;
}

struct KindRule {
  std::uint8_t type;
  EntryKind kind;
};

constexpr KindRule kKnownTypes[] = {
    {raw::kTypeFile, EntryKind::kFile},     {raw::kTypeBitmap, EntryKind::kBitmap},
    {raw::kTypeUpcase, EntryKind::kUpcase}, {raw::kTypeLabel, EntryKind::kLabel},
    {raw::kTypeGuid, EntryKind::kGuid},
};

}  // namespace

bool FileSet::directory() const { return (attributes & AttrDirectory) != 0; }

EntryKind KindOf(std::uint8_t type) {
  // Must come before the InUse test: 0x00 has that bit clear too and would pass for a deleted
  // entry.
  if (type == raw::kEndOfDirectory) return EntryKind::kEnd;
  if ((type & raw::kInUse) == 0) return EntryKind::kDeleted;
  // Known types are matched before the category bits, because the GUID's 0xA0 has the benign bit
  // and would otherwise come out as kBenignPrimary. Stream and name entries are not in the table,
  // so they end as kSecondary.
  for (const KindRule& rule : kKnownTypes)
    if (rule.type == type) return rule.kind;
  if ((type & raw::kSecondary) != 0) return EntryKind::kSecondary;
  return (type & raw::kBenign) != 0 ? EntryKind::kBenignPrimary : EntryKind::kCriticalUnknown;
}

Status CheckFileSet(std::span<const std::uint8_t> set, const ExfatGeometry& g) {
  // The field checks come first because they prove the span long enough for the stored checksum to
  // be read.
  MORVAL_TRY_STATUS(CheckSetFields(set, g));
  if (SetChecksum(set) != Le16(set.data() + raw::kSetChecksum)) return Damage();
  return kOk;
}

Status CheckSetFields(std::span<const std::uint8_t> set, const ExfatGeometry& g) {
  if (set.size() < raw::kEntryBytes) return Damage();
  const std::uint8_t* file = set.data();
  const std::size_t entries = SetEntries(file);
  // SetEntries gives 0 or at least 3, so past this line the stream extension lies within the span
  // and `entries - 2` cannot wrap.
  if (entries == 0 || set.size() != entries * raw::kEntryBytes) return Damage();
  const std::uint8_t* stream = file + raw::kEntryBytes;
  if (stream[raw::kEntryType] != raw::kTypeStream) return Damage();
  const std::size_t name_length = stream[raw::kNameLength];
  // The name entries follow the stream extension; vendor entries may come after them.
  const std::size_t name_entries = NameEntries(name_length);
  // A name of 20 units needs (20 + 14) / 15 = 2 name entries, so its set must have at least 4
  // entries.
  if (name_length == 0 || name_entries > entries - 2) return Damage();
  for (std::size_t e = 0; e < name_entries; ++e) {
    const std::uint8_t* entry = file + (2 + e) * raw::kEntryBytes;
    if (entry[raw::kEntryType] != raw::kTypeName) return Damage();
    // The last name entry may be partly used: 20 units are checked as 15 and then 5, and what lies
    // after the name's end is ignored.
    const std::size_t units = std::min(raw::kNameUnitsPerEntry, name_length - e * raw::kNameUnitsPerEntry);
    for (std::size_t u = 0; u < units; ++u)
      if (IsForbiddenNameUnit(static_cast<char16_t>(Le16(entry + raw::kNameChars + 2 * u)))) return Damage();
  }
  for (std::size_t e = 2 + name_entries; e < entries; ++e) {
    const std::uint8_t type = file[e * raw::kEntryBytes];
    // What follows the name may only be benign secondaries (vendor extensions and
    // allocations); a critical one this reader does not know could change what the set means.
    if ((type & (raw::kInUse | raw::kSecondary | raw::kBenign)) != (raw::kInUse | raw::kSecondary | raw::kBenign))
      return Damage();
  }
  const StreamPlace data = StreamOf(file);
  if (Le64(stream + raw::kValidDataLength) > data.length) return Damage();
  // An empty file may carry any first cluster here.
  if (data.length > 0 && !g.IsDataCluster(data.first_cluster)) return Damage();
  if (data.no_fat_chain && !RunFits(g, data.first_cluster, data.length)) return Damage();
  // Bounds the length of chained data too, without following its FAT chain.
  if (ClustersFor(g, data.length) > g.cluster_count) return Damage();
  return kOk;
}

Result<FileSet> ParseFileSet(std::span<const std::uint8_t> set, const ExfatGeometry& g) {
  MORVAL_TRY_STATUS(CheckFileSet(set, g));
  const std::uint8_t* file = set.data();
  const std::uint8_t* stream = file + raw::kEntryBytes;
  FileSet out;
  out.secondaries = file[raw::kSecondaryCount];
  out.checksum = Le16(file + raw::kSetChecksum);
  out.attributes = Le16(file + raw::kFileAttributes);
  out.created = StampAt(file, raw::kCreateTimestamp, raw::kCreate10ms, raw::kCreateUtcOffset);
  out.modified = StampAt(file, raw::kModifyTimestamp, raw::kModify10ms, raw::kModifyUtcOffset);
  out.accessed = StampAt(file, raw::kAccessTimestamp, std::nullopt, raw::kAccessUtcOffset);
  out.data = StreamOf(file);
  out.valid_length = Le64(stream + raw::kValidDataLength);
  out.name_hash = Le16(stream + raw::kNameHash);
  AppendName(file, out.name);
  return out;
}

// Adds to what `name` already holds. The length byte is trusted to match the name entries, as
// CheckSetFields makes sure.
void AppendName(const std::uint8_t* set, std::u16string& name) {
  const std::size_t length = NameLengthOf(set);
  name.reserve(name.size() + length);
  for (std::size_t i = 0; i < length; ++i) name.push_back(NameUnitOf(set, i));
}

void StampsOf(const std::uint8_t* set, Timestamp& created, Timestamp& accessed) {
  created = StampAt(set, raw::kCreateTimestamp, raw::kCreate10ms, raw::kCreateUtcOffset);
  accessed = StampAt(set, raw::kAccessTimestamp, std::nullopt, raw::kAccessUtcOffset);
}

// Works on a copy, so the caller's set stays as it was. The attributes go in before the checksum
// is computed, since the checksum covers them. The four bytes returned are the new checksum and
// then the new attributes, both little-endian.
std::array<std::uint8_t, 4> ChangedAttributeField(std::span<const std::uint8_t> set, std::uint16_t attributes) {
  std::vector<std::uint8_t> changed(set.begin(), set.end());
  PutLe16(changed.data() + raw::kFileAttributes, attributes);
  PutLe16(changed.data() + raw::kSetChecksum, SetChecksum(changed));
  std::array<std::uint8_t, 4> field{};
  std::copy_n(changed.begin() + raw::kSetChecksum, field.size(), field.begin());
  return field;
}

// Only the first cluster and the length are filled in; the other members of StreamPlace keep their
// defaults.
StreamPlace AllocationOf(const std::uint8_t* entry) {
  StreamPlace p;
  p.first_cluster = Le32(entry + raw::kFirstCluster);
  p.length = Le64(entry + raw::kDataLength);
  return p;
}

std::u16string LabelOf(const std::uint8_t* entry) {
  // A count byte above 11 is cut to 11, which keeps the reads inside the entry: 2 + 11 * 2 = 24 of
  // its 32 bytes.
  const std::size_t length = std::min<std::size_t>(entry[raw::kLabelLength], raw::kMaxLabelLength);
  std::u16string label;
  for (std::size_t u = 0; u < length; ++u) label.push_back(static_cast<char16_t>(Le16(entry + raw::kLabelChars + 2 * u)));
  return label;
}

}  // namespace morval::exfat

static_assert(morval::exfat::raw::kFileAttributes == morval::exfat::raw::kSetChecksum + 2,
              "the attribute field follows the set checksum: one write changes both");
