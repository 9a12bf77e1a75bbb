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

std::optional<int> UtcOffset(std::uint8_t field) {
  if ((field & raw::kUtcOffsetValid) == 0) return std::nullopt;
  // Bits 0-6 are a signed count of quarter hours.
  const int quarters = (field & 0x40) != 0 ? static_cast<int>(field & 0x7F) - 0x80 : static_cast<int>(field & 0x7F);
  return quarters * 15;
}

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
  if (type == raw::kEndOfDirectory) return EntryKind::kEnd;
  if ((type & raw::kInUse) == 0) return EntryKind::kDeleted;
  for (const KindRule& rule : kKnownTypes)
    if (rule.type == type) return rule.kind;
  if ((type & raw::kSecondary) != 0) return EntryKind::kSecondary;
  return (type & raw::kBenign) != 0 ? EntryKind::kBenignPrimary : EntryKind::kCriticalUnknown;
}

std::size_t SetEntries(const std::uint8_t* file_entry) {
  const std::size_t secondaries = file_entry[raw::kSecondaryCount];
  if (secondaries < raw::kMinSecondaries || secondaries > raw::kMaxSecondaries) return 0;
  return secondaries + 1;
}

Result<FileSet> ParseFileSet(std::span<const std::uint8_t> set, const ExfatGeometry& g) {
  if (set.size() < raw::kEntryBytes) return Damage();
  const std::uint8_t* file = set.data();
  const std::size_t entries = SetEntries(file);
  if (entries == 0 || set.size() != entries * raw::kEntryBytes) return Damage();
  FileSet out;
  out.secondaries = static_cast<std::uint8_t>(entries - 1);
  out.checksum = Le16(file + raw::kSetChecksum);
  if (SetChecksum(set) != out.checksum) return Damage();
  const std::uint8_t* stream = file + raw::kEntryBytes;
  if (stream[raw::kEntryType] != raw::kTypeStream) return Damage();
  out.attributes = Le16(file + raw::kFileAttributes);
  out.created = StampAt(file, raw::kCreateTimestamp, raw::kCreate10ms, raw::kCreateUtcOffset);
  out.modified = StampAt(file, raw::kModifyTimestamp, raw::kModify10ms, raw::kModifyUtcOffset);
  out.accessed = StampAt(file, raw::kAccessTimestamp, std::nullopt, raw::kAccessUtcOffset);
  out.data.first_cluster = Le32(stream + raw::kFirstCluster);
  out.data.length = Le64(stream + raw::kDataLength);
  out.data.no_fat_chain = (stream[raw::kSecondaryFlags] & raw::kNoFatChain) != 0;
  out.valid_length = Le64(stream + raw::kValidDataLength);
  out.name_hash = Le16(stream + raw::kNameHash);
  const std::size_t name_length = stream[raw::kNameLength];
  // The name entries follow the stream extension; vendor entries may come after them.
  const std::size_t name_entries = (name_length + raw::kNameUnitsPerEntry - 1) / raw::kNameUnitsPerEntry;
  if (name_length == 0 || name_entries > entries - 2) return Damage();
  out.name.reserve(name_length);
  for (std::size_t e = 0; e < name_entries; ++e) {
    const std::uint8_t* entry = file + (2 + e) * raw::kEntryBytes;
    if (entry[raw::kEntryType] != raw::kTypeName) return Damage();
    for (std::size_t u = 0; u < raw::kNameUnitsPerEntry && out.name.size() < name_length; ++u)
      out.name.push_back(static_cast<char16_t>(Le16(entry + raw::kNameChars + 2 * u)));
  }
  if (std::any_of(out.name.begin(), out.name.end(), IsForbiddenNameUnit)) return Damage();
  for (std::size_t e = 2 + name_entries; e < entries; ++e) {
    const std::uint8_t type = file[e * raw::kEntryBytes];
    // What follows the name may only be benign secondaries (vendor extensions and
    // allocations); a critical one this reader does not know could change what the set means.
    if ((type & (raw::kInUse | raw::kSecondary | raw::kBenign)) != (raw::kInUse | raw::kSecondary | raw::kBenign))
      return Damage();
  }
  if (out.valid_length > out.data.length) return Damage();
  if (out.data.length > 0 && !g.IsDataCluster(out.data.first_cluster)) return Damage();
  if (out.data.no_fat_chain && !RunFits(g, out.data.first_cluster, out.data.length)) return Damage();
  if (ClustersFor(g, out.data.length) > g.cluster_count) return Damage();
  return out;
}

std::array<std::uint8_t, 4> ChangedAttributeField(std::span<const std::uint8_t> set, std::uint16_t attributes) {
  std::vector<std::uint8_t> changed(set.begin(), set.end());
  PutLe16(changed.data() + raw::kFileAttributes, attributes);
  PutLe16(changed.data() + raw::kSetChecksum, SetChecksum(changed));
  std::array<std::uint8_t, 4> field{};
  std::copy_n(changed.begin() + raw::kSetChecksum, field.size(), field.begin());
  return field;
}

StreamPlace AllocationOf(const std::uint8_t* entry) {
  StreamPlace p;
  p.first_cluster = Le32(entry + raw::kFirstCluster);
  p.length = Le64(entry + raw::kDataLength);
  return p;
}

std::u16string LabelOf(const std::uint8_t* entry) {
  const std::size_t length = std::min<std::size_t>(entry[raw::kLabelLength], raw::kMaxLabelLength);
  std::u16string label;
  for (std::size_t u = 0; u < length; ++u) label.push_back(static_cast<char16_t>(Le16(entry + raw::kLabelChars + 2 * u)));
  return label;
}

}  // namespace morval::exfat

static_assert(morval::exfat::raw::kFileAttributes == morval::exfat::raw::kSetChecksum + 2,
              "the attribute field follows the set checksum: one write changes both");
