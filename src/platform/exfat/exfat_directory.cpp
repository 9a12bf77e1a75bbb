#include "platform/exfat/exfat_directory.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/le_bytes.h"
#include "platform/dos/short_names.h"
#include "platform/dos/true_stamp.h"
#include "platform/exfat/exfat_names.h"
#include "platform/exfat/exfat_raw.h"

namespace morval::exfat {
namespace {

Status Damage() { return DosError::kGeneralFailure; }

// The entries of a directory one after another, read a block at a time.
class EntryCursor {
 public:
  EntryCursor(ExfatFileSystem& fs, ClusterRuns runs)
      : fs_(fs),
        runs_(std::move(runs)),
        chunk_(std::min<std::uint64_t>(disk::BlockCache::kBlockBytes, fs.geometry.cluster_bytes)),
        at_(chunk_) {}

  // The next entry and its offset on the medium; null at the end of the directory's data.
  Result<const std::uint8_t*> Next(std::uint64_t& offset) {
    if (at_ == chunk_) {
      MORVAL_TRY(more, Load());
      if (!more) return static_cast<const std::uint8_t*>(nullptr);
    }
    offset = base_ + at_;
    const std::uint8_t* entry = data_ + at_;
    at_ += raw::kEntryBytes;
    return entry;
  }

 private:
  Result<bool> Load() {
    const ExfatGeometry& g = fs_.geometry;
    while (run_ < runs_.size()) {
      const std::uint64_t run_bytes = static_cast<std::uint64_t>(runs_[run_].count) * g.cluster_bytes;
      if (in_run_ < run_bytes) {
        base_ = g.ClusterOffset(runs_[run_].first) + in_run_;
        // In place in the cache, read ahead with the blocks after it, when the chunk lies
        // inside one block; else copied out.
        MORVAL_TRY(view, fs_.cache.View(base_, chunk_));
        data_ = view;
        if (data_ == nullptr) {
          bytes_.resize(chunk_);
          MORVAL_TRY_STATUS(fs_.cache.Read(base_, bytes_));
          data_ = bytes_.data();
        }
        in_run_ += chunk_;
        at_ = 0;
        return true;
      }
      ++run_;
      in_run_ = 0;
    }
    return false;
  }

  ExfatFileSystem& fs_;
  ClusterRuns runs_;
  std::size_t chunk_;
  std::size_t run_ = 0;
  std::uint64_t in_run_ = 0;
  std::uint64_t base_ = 0;
  std::vector<std::uint8_t> bytes_;
  const std::uint8_t* data_ = nullptr;  // the chunk's entries: valid until the next load
  std::size_t at_ = 0;
};

// Gathers a set's entries, noting where each run of them begins.
Status GatherSet(EntryCursor& cursor, const std::uint8_t* first, std::uint64_t first_offset, std::size_t entries,
                 std::vector<std::uint8_t>& bytes, SetPieces& pieces) {
  bytes.assign(first, first + raw::kEntryBytes);
  pieces = SetPieces{};
  pieces.offset[0] = first_offset;
  pieces.entries[0] = 1;
  pieces.count = 1;
  std::uint64_t last = first_offset;
  for (std::size_t i = 1; i < entries; ++i) {
    std::uint64_t offset = 0;
    MORVAL_TRY(entry, cursor.Next(offset));
    if (entry == nullptr) return Damage();  // the set runs past the directory
    if (offset != last + raw::kEntryBytes) {
      if (pieces.count == SetPieces::kMax) return Damage();
      pieces.offset[pieces.count] = offset;
      pieces.entries[pieces.count] = 0;
      ++pieces.count;
    }
    ++pieces.entries[pieces.count - 1];
    last = offset;
    bytes.insert(bytes.end(), entry, entry + raw::kEntryBytes);
  }
  return kOk;
}

// Reads the root's own entries into the listing; false for one that is damage.
bool KeepRootEntry(EntryKind kind, const std::uint8_t* entry, Listing& listing) {
  switch (kind) {
    case EntryKind::kLabel:
      if (entry[raw::kLabelLength] > raw::kMaxLabelLength || listing.label) return false;
      if (entry[raw::kLabelLength] == 0) return true;  // mkfs.exfat's entry of a volume without a label
      listing.label = LabelOf(entry);
      listing.label_before = listing.records.size();
      return true;
    case EntryKind::kBitmap: {
      auto& slot = listing.bitmaps[entry[raw::kBitmapFlags] & 1];
      if (slot) return false;
      slot = AllocationOf(entry);
      return true;
    }
    case EntryKind::kUpcase:
      if (listing.upcase) return false;
      listing.upcase = UpcaseEntry{AllocationOf(entry), Le32(entry + raw::kTableChecksum)};
      return true;
    case EntryKind::kGuid: {
      std::array<std::uint8_t, 16> guid{};
      std::memcpy(guid.data(), entry + raw::kVolumeGuid, guid.size());
      listing.guid = guid;
      return true;
    }
    default:
      return false;
  }
}

Status ReadEntries(ExfatFileSystem& fs, EntryCursor& cursor, bool root, Listing& listing) {
  std::vector<std::uint8_t> set;
  for (;;) {
    std::uint64_t offset = 0;
    MORVAL_TRY(entry, cursor.Next(offset));
    if (entry == nullptr) return kOk;
    const EntryKind kind = KindOf((entry)[raw::kEntryType]);
    switch (kind) {
      case EntryKind::kEnd:
        return kOk;
      case EntryKind::kDeleted:
        continue;
      case EntryKind::kFile: {
        const std::size_t entries = SetEntries(entry);
        if (entries == 0) return Damage();
        DirRecord record;
        MORVAL_TRY_STATUS(GatherSet(cursor, entry, offset, entries, set, record.pieces));
        MORVAL_TRY(parsed, ParseFileSet(set, fs.geometry));
        record.set = std::move(parsed);
        listing.records.push_back(std::move(record));
        continue;
      }
      case EntryKind::kBenignPrimary: {
        // Passed over with its secondaries, which must all be there.
        const std::size_t secondaries = (entry)[raw::kSecondaryCount];
        for (std::size_t i = 0; i < secondaries; ++i) {
          MORVAL_TRY(next, cursor.Next(offset));
          if (next == nullptr || KindOf((next)[raw::kEntryType]) != EntryKind::kSecondary) return Damage();
        }
        continue;
      }
      case EntryKind::kLabel:
      case EntryKind::kBitmap:
      case EntryKind::kUpcase:
      case EntryKind::kGuid:
        if (!root || !KeepRootEntry(kind, entry, listing)) return Damage();
        continue;
      case EntryKind::kCriticalUnknown:
      case EntryKind::kSecondary:
        return Damage();
    }
  }
}

std::string Utf8Of(const std::u16string& name) { return NameToUtf8(name).utf8; }

// The slot's bytes: which layout they follow, then the facts of the set.
constexpr std::uint8_t kSlotOfSet = 0xE5;
constexpr std::size_t kSlotKind = 0, kSlotPieces = 1, kSlotEntries = 2, kSlotSecondOffset = 5,
                      kSlotChecksum = 13, kSlotAttributes = 15, kSlotFirstCluster = 17, kSlotNameHash = 21,
                      kSlotThirdCluster = 23;

}  // namespace

std::optional<std::size_t> Listing::Find(const std::string& dos_name) const {
  const std::string wanted = UpcaseDos(dos_name);
  for (std::size_t i = 0; i < aliases.size(); ++i)
    if (aliases[i] == wanted) return i;
  return std::nullopt;
}

Result<Listing> ReadDirectory(ExfatFileSystem& fs, const StreamPlace& where, bool root) {
  MORVAL_TRY(runs, ClustersOf(fs.cache, fs.geometry, where, raw::kMaxDirectoryBytes));
  Listing listing;
  EntryCursor cursor(fs, std::move(runs));
  listing.status = ReadEntries(fs, cursor, root, listing);
  listing.aliases = AliasesOf(listing.records, fs.upcase);
  return listing;
}

std::vector<std::string> AliasesOf(const std::vector<DirRecord>& records, const UpcaseTable& upcase) {
  std::vector<std::string> upcased(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) upcased[i] = Utf8Of(upcase.Upcase(records[i].set.name));
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return upcased[a] < upcased[b]; });
  std::vector<std::string> sorted(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = upcased[order[i]];
  std::vector<std::string> assigned = AssignShortNames(sorted);
  std::vector<std::string> aliases(records.size());
  for (std::size_t i = 0; i < order.size(); ++i) aliases[order[i]] = std::move(assigned[i]);
  return aliases;
}

std::string LabelName(const std::u16string& label) {
  std::string text = cp437::FromUtf8(Utf8Of(label), '_');
  text.resize(raw::kMaxLabelLength, ' ');
  const auto trimmed = [](std::string part) {
    while (!part.empty() && part.back() == ' ') part.pop_back();
    return part;
  };
  const std::string base = trimmed(text.substr(0, 8));
  const std::string ext = trimmed(text.substr(8));
  return ext.empty() ? base : base + "." + ext;
}

std::string LabelText(const std::u16string& label) {
  std::string text = cp437::FromUtf8(Utf8Of(label), '_');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

DirEntry EntryOf(const DirRecord& record, const std::string& alias, std::uint32_t directory, const ExfatGeometry& g) {
  DirEntry e;
  e.name = alias;
  e.long_name = NameToUtf8(record.set.name);
  // A file entry holds no label bit: it would make the file look like the drive's label.
  e.attr = static_cast<std::uint8_t>(record.set.attributes & 0xFF & ~AttrVolumeLabel);
  e.time = record.set.modified.time();
  e.date = record.set.modified.date();
  // A directory's size is 0 to DOS; a file past 4 GB shows the most its field holds.
  e.size = record.set.directory() ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(record.set.data.length, 0xFFFFFFFFu));
  e.truth.size = record.set.directory() ? 0 : record.set.data.length;
  const auto stamp = [](const Timestamp& t) { return DosTrueStampWithOffset(t.dos, t.ten_ms, t.utc_offset_minutes); };
  e.truth.created = stamp(record.set.created);
  // exFAT keeps an access time to the two seconds, with no finer field.
  e.truth.accessed = stamp(record.set.accessed);
  e.slot = SlotOf(record, directory, g);
  return e;
}

Result<std::vector<std::uint8_t>> ReadSetBytes(disk::BlockDevice& device, const SetPieces& pieces) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < pieces.count; ++i) total += pieces.entries[i];
  std::vector<std::uint8_t> bytes(total * raw::kEntryBytes);
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.count; ++i) {
    const std::size_t length = pieces.entries[i] * raw::kEntryBytes;
    MORVAL_TRY_STATUS(device.Read(pieces.offset[i], std::span(bytes).subspan(at, length)));
    at += length;
  }
  return bytes;
}

EntrySlot SlotOf(const DirRecord& record, std::uint32_t directory, const ExfatGeometry& g) {
  EntrySlot slot;
  slot.directory = directory;
  slot.position = record.pieces.offset[0];
  std::uint8_t* s = slot.stored.data();
  s[kSlotKind] = kSlotOfSet;
  s[kSlotPieces] = static_cast<std::uint8_t>(record.pieces.count);
  for (std::size_t i = 0; i < SetPieces::kMax; ++i) s[kSlotEntries + i] = record.pieces.entries[i];
  // The second piece as a byte offset; a third always begins a cluster, kept as its number.
  PutLe64(s + kSlotSecondOffset, record.pieces.offset[1]);
  const std::uint64_t third = record.pieces.count == 3 ? record.pieces.offset[2] : 0;
  PutLe32(s + kSlotThirdCluster,
          third == 0 ? 0 : static_cast<std::uint32_t>((third - g.heap_offset) / g.cluster_bytes + 2));
  PutLe16(s + kSlotChecksum, record.set.checksum);
  PutLe16(s + kSlotAttributes, record.set.attributes);
  PutLe32(s + kSlotFirstCluster, record.set.data.first_cluster);
  PutLe16(s + kSlotNameHash, record.set.name_hash);
  return slot;
}

std::optional<SlotPlace> PlaceOfSlot(const EntrySlot& slot, const ExfatGeometry& g) {
  const std::uint8_t* s = slot.stored.data();
  if (s[kSlotKind] != kSlotOfSet || s[kSlotPieces] == 0 || s[kSlotPieces] > SetPieces::kMax) return std::nullopt;
  SlotPlace p;
  p.pieces.count = s[kSlotPieces];
  std::size_t entries = 0;
  for (std::size_t i = 0; i < SetPieces::kMax; ++i) {
    p.pieces.entries[i] = i < p.pieces.count ? s[kSlotEntries + i] : 0;
    entries += p.pieces.entries[i];
  }
  if (entries < raw::kMinSecondaries + 1 || entries > raw::kMaxSecondaries + 1) return std::nullopt;
  p.pieces.offset[0] = slot.position;
  p.pieces.offset[1] = Le64(s + kSlotSecondOffset);
  const std::uint32_t third = Le32(s + kSlotThirdCluster);
  if (p.pieces.count == 3) {
    if (!g.IsDataCluster(third)) return std::nullopt;
    p.pieces.offset[2] = g.ClusterOffset(third);
  }
  p.checksum = Le16(s + kSlotChecksum);
  p.attributes = Le16(s + kSlotAttributes);
  p.first_cluster = Le32(s + kSlotFirstCluster);
  p.name_hash = Le16(s + kSlotNameHash);
  return p;
}

}  // namespace morval::exfat
