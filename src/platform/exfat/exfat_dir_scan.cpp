#include "platform/exfat/exfat_dir_scan.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_names.h"
#include "platform/dos/le_bytes.h"
#include "platform/dos/short_names.h"
#include "platform/exfat/exfat_checksum.h"
#include "platform/exfat/exfat_directory.h"
#include "platform/exfat/exfat_entry_set.h"
#include "platform/exfat/exfat_names.h"
#include "platform/exfat/exfat_raw.h"

namespace morval::exfat {
namespace {

Status Damage() { return DosError::kGeneralFailure; }

// One read of a run's clusters at most: a directory that claims far more clusters than
// its entries fill is read no further than its end mark.
constexpr std::size_t kPieceBytes = 256 * 1024;
constexpr std::size_t kLongestPlain = 12;  // "FILENAME.EXT"

// Reads the root's own entries; false for one that is damage.
bool KeepRootEntry(EntryKind kind, const std::uint8_t* entry, std::size_t sets_before, RootEntries& root) {
  switch (kind) {
    case EntryKind::kLabel:
      if (entry[raw::kLabelLength] > raw::kMaxLabelLength || root.label) return false;
      if (entry[raw::kLabelLength] == 0) return true;  // mkfs.exfat's entry of a volume without a label
      root.label = LabelOf(entry);
      root.label_before = sets_before;
      return true;
    case EntryKind::kBitmap: {
      auto& slot = root.bitmaps[entry[raw::kBitmapFlags] & 1];
      if (slot) return false;
      slot = AllocationOf(entry);
      return true;
    }
    case EntryKind::kUpcase:
      if (root.upcase) return false;
      root.upcase = UpcaseEntry{AllocationOf(entry), Le32(entry + raw::kTableChecksum)};
      return true;
    case EntryKind::kGuid: {
      std::array<std::uint8_t, 16> guid{};
      std::memcpy(guid.data(), entry + raw::kVolumeGuid, guid.size());
      root.guid = guid;
      return true;
    }
    default:
      return false;
  }
}

void FillFcb(std::string_view name, std::array<char, 11>& fcb) {
  const FcbName made = NameToFcb(name);
  std::memcpy(fcb.data(), made.data(), fcb.size());
}

}  // namespace

Status DirScan::Read(ExfatFileSystem& fs, const StreamPlace& where, bool root) {
  filled_ = 0;
  scanned_ = 0;
  summed_ = 0;
  runs_.clear();
  sets_.clear();
  root_ = RootEntries{};
  status_ = kOk;
  scan_root_ = root;
  MORVAL_TRY(clusters, ClustersOf(fs.cache, fs.geometry, where, raw::kMaxDirectoryBytes));
  clusters_ = std::move(clusters);
  status_ = ReadRuns(fs, clusters_);
  MakeAliases(fs.upcase);
  return kOk;
}

// Run by run, a piece at a time, each piece looked at before the next is read.
Status DirScan::ReadRuns(ExfatFileSystem& fs, const ClusterRuns& clusters) {
  const ExfatGeometry& g = fs.geometry;
  const std::uint64_t size = fs.device->Size();
  // Where the medium ends inside a run, the entries of its whole blocks before the cut
  // are looked at, then the cut is damage.
  const std::uint64_t block = std::min<std::uint64_t>(disk::BlockCache::kBlockBytes, g.cluster_bytes);
  for (const ClusterRun& run : clusters) {
    const std::uint64_t start = g.ClusterOffset(run.first);
    std::uint64_t length = std::uint64_t{run.count} * g.cluster_bytes;
    bool cut = false;
    if (start >= size || length > size - start) {
      length = start >= size ? 0 : (size - start) / block * block;
      cut = true;
    }
    runs_.push_back(Run{start, static_cast<std::uint32_t>(filled_), static_cast<std::uint32_t>(length)});
    for (std::uint64_t done = 0; done < length;) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kPieceBytes));
      MORVAL_TRY_STATUS(Append(*fs.device, start + done, piece));
      done += piece;
      // The sets' sums are compared before anything after them is read.
      const bool stop = ScanEntries(g, false);
      if (!SumsMatch() || stop) return status_;
    }
    if (cut) {
      const bool stop = ScanEntries(g, true);
      if (!SumsMatch() || stop) return status_;
      return Damage();
    }
  }
  ScanEntries(g, true);
  SumsMatch();
  return status_;
}

// The sums of the sets not yet compared; false when one does not match, and the sets
// end before it.
bool DirScan::SumsMatch() {
  const std::size_t n = sets_.size() - summed_;
  if (n == 0) return true;
  sum_sets_.resize(n);
  sum_sizes_.resize(n);
  sums_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    sum_sets_[i] = bytes_.get() + sets_[summed_ + i].at;
    sum_sizes_[i] = std::size_t{sets_[summed_ + i].entries} * raw::kEntryBytes;
  }
  SetChecksums(sum_sets_, sum_sizes_, sums_);
  for (std::size_t i = 0; i < n; ++i) {
    if (sums_[i] != SetChecksumOf(sum_sets_[i])) {
      sets_.resize(summed_ + i);
      summed_ = sets_.size();
      status_ = Damage();
      return false;
    }
  }
  summed_ = sets_.size();
  return true;
}

Status DirScan::Append(disk::BlockDevice& device, std::uint64_t offset, std::size_t length) {
  if (filled_ + length > capacity_) {
    const std::size_t capacity = std::max(filled_ + length, 2 * capacity_);
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (filled_ > 0) std::memcpy(bigger.get(), bytes_.get(), filled_);
    bytes_ = std::move(bigger);
    capacity_ = capacity;
  }
  MORVAL_TRY_STATUS(device.Read(offset, std::span(bytes_.get() + filled_, length)));
  filled_ += length;
  return kOk;
}

bool DirScan::ScanEntries(const ExfatGeometry& g, bool last) {
  const bool root = scan_root_;
  const std::uint8_t* const bytes = bytes_.get();
  while (scanned_ + raw::kEntryBytes <= filled_) {
    const std::uint8_t* entry = bytes + scanned_;
    // Nearly every entry met here begins a file's set.
    const std::uint8_t type = entry[raw::kEntryType];
    const EntryKind kind = type == raw::kTypeFile ? EntryKind::kFile : KindOf(type);
    switch (kind) {
      case EntryKind::kEnd:
        return Stop(kOk);
      case EntryKind::kDeleted:
        scanned_ += raw::kEntryBytes;
        continue;
      case EntryKind::kFile: {
        const std::size_t entries = SetEntries(entry);
        if (entries == 0) return Stop(Damage());
        const std::size_t length = entries * raw::kEntryBytes;
        if (scanned_ + length > filled_) return last ? Stop(Damage()) : false;  // the rest comes with the next piece
        // The root's sums are compared at once, as its own entries come between its sets.
        const std::span<const std::uint8_t> set_bytes(entry, length);
        if (Status s = root ? CheckFileSet(set_bytes, g) : CheckSetFields(set_bytes, g); !s.ok()) return Stop(s);
        ScannedSet set;
        set.at = static_cast<std::uint32_t>(scanned_);
        set.entries = static_cast<std::uint8_t>(entries);
        sets_.push_back(set);
        if (root) summed_ = sets_.size();
        scanned_ += length;
        continue;
      }
      case EntryKind::kBenignPrimary: {
        // Passed over with its secondaries, which must all be there.
        const std::size_t entries = 1 + std::size_t{entry[raw::kSecondaryCount]};
        if (scanned_ + entries * raw::kEntryBytes > filled_) return last ? Stop(Damage()) : false;
        for (std::size_t i = 1; i < entries; ++i)
          if (KindOf(entry[i * raw::kEntryBytes + raw::kEntryType]) != EntryKind::kSecondary) return Stop(Damage());
        scanned_ += entries * raw::kEntryBytes;
        continue;
      }
      case EntryKind::kLabel:
      case EntryKind::kBitmap:
      case EntryKind::kUpcase:
      case EntryKind::kGuid:
        if (!root || !KeepRootEntry(kind, entry, sets_.size(), root_)) return Stop(Damage());
        scanned_ += raw::kEntryBytes;
        continue;
      case EntryKind::kCriticalUnknown:
      case EntryKind::kSecondary:
        return Stop(Damage());
    }
  }
  return last;
}

SetPieces DirScan::PiecesOf(const ScannedSet& set) const {
  SetPieces pieces;
  std::size_t at = set.at;
  std::size_t left = set.entries;
  auto run = std::upper_bound(runs_.begin(), runs_.end(), at, [](std::size_t a, const Run& r) { return a < r.at; });
  for (--run; left > 0 && run != runs_.end() && pieces.count < SetPieces::kMax; ++run) {
    const std::size_t in_run = (std::size_t{run->at} + run->bytes - at) / raw::kEntryBytes;
    const std::size_t take = std::min(left, in_run);
    pieces.offset[pieces.count] = run->medium + (at - run->at);
    pieces.entries[pieces.count] = static_cast<std::uint8_t>(take);
    ++pieces.count;
    left -= take;
    at += take * raw::kEntryBytes;
  }
  return pieces;
}

std::string DirScan::AliasText(const ScannedSet& set) {
  char text[12];
  return std::string(text, ShowStoredName(set.alias.data(), text));
}

namespace {

// Capitals, digits, "_" and "-": what a name that is plainly an 8.3 name may hold beside
// its dot, each kept as it is.
constexpr bool IsPlainChar(char16_t u) {
  return (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

AliasKey KeyOf(const std::array<char, 11>& alias) {
  AliasKey key;
  std::memcpy(&key.head, alias.data(), 8);
  std::memcpy(&key.tail, alias.data() + 8, 3);
  return key;
}

// What `plain` holds for the dot: below every character a plain name keeps.
constexpr char kPlainDot = 1;

// The alias of a name of 1-8 characters, a dot and 1-3 more, each of which the volume's
// up-case table makes a plain character (`plain`, of each ASCII unit: the character,
// kPlainDot for the dot, 0 for any other); false for a name that is not such a one.
bool SimpleAlias(const std::uint8_t* units, std::size_t length, const std::array<char, 0x80>& plain,
                 std::array<char, 11>& alias) {
  alias.fill(' ');
  std::size_t at = 0, end = 8;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint16_t unit = Le16(units + 2 * i);
    if (unit >= 0x80) return false;
    const char c = plain[unit];
    if (c > kPlainDot) {
      if (at == end) return false;
      alias[at++] = c;
    } else if (c == kPlainDot && end == 8 && at > 0) {
      at = end;
      end = 11;
    } else {
      return false;
    }
  }
  return at > (end == 8 ? 0u : 8u);
}

// The alias of a set whose up-cased name is a plain 8.3 name, in its stored form: at once
// for a simple one (above), by PlainShortName for any other. False for a name that is
// none, or that the up-case table takes past ASCII.
bool PlainAlias(const std::uint8_t* set, const UpcaseTable& upcase, const std::array<char, 0x80>& plain,
                std::array<char, 11>& alias) {
  const std::size_t length = NameLengthOf(set);
  if (length > kLongestPlain) return false;
  // A name this short lies in the set's first name entry.
  const std::uint8_t* units = set + 2 * raw::kEntryBytes + raw::kNameChars;
  if (SimpleAlias(units, length, plain, alias)) return true;
  char name[kLongestPlain];
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t unit = upcase.Upcase(static_cast<char16_t>(Le16(units + 2 * i)));
    if (unit >= 0x80) return false;
    name[i] = static_cast<char>(unit);
  }
  const std::optional<std::string> made = PlainShortName(std::string_view(name, length));
  if (!made) return false;
  FillFcb(*made, alias);
  return true;
}

}  // namespace

// Names that are all plain 8.3 names once up-cased, no two the same, are their own
// aliases: no sorting of texts and no text at all is needed for them, as is so for
// nearly every directory an 8.3 tree holds.
bool DirScan::PlainAliases(const UpcaseTable& upcase) {
  if (plain_of_ != &upcase) {
    for (char16_t u = 0; u < plain_.size(); ++u) {
      const char16_t up = upcase.Upcase(u);
      plain_[u] = IsPlainChar(up) ? static_cast<char>(up) : up == '.' ? kPlainDot : '\0';
    }
    plain_of_ = &upcase;
  }
  keys_.resize(sets_.size());
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    if (!PlainAlias(bytes_.get() + sets_[i].at, upcase, plain_, sets_[i].alias)) return false;
    keys_[i] = KeyOf(sets_[i].alias);
  }
  std::sort(keys_.begin(), keys_.end());
  return std::adjacent_find(keys_.begin(), keys_.end()) == keys_.end();
}

// Any other directory the way a host folder's names get theirs (AliasesOfNames): the
// names up-cased and in UTF-8, in byte order, given to AssignShortNames. The texts are
// made in room the scan keeps from one directory to the next, and put in order by
// swapping them.
void DirScan::MakeAliases(const UpcaseTable& upcase) {
  if (PlainAliases(upcase)) return;
  const std::size_t n = sets_.size();
  upcased_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* set = SetBytes(sets_[i]);
    const std::size_t length = NameLengthOf(set);
    units_.resize(length);
    char16_t high = 0;
    for (std::size_t u = 0; u < length; ++u) high |= units_[u] = upcase.Upcase(NameUnitOf(set, u));
    std::string& text = upcased_[i];
    if (high < 0x80) {  // ASCII reads the same in UTF-8
      text.resize(length);
      for (std::size_t u = 0; u < length; ++u) text[u] = static_cast<char>(units_[u]);
    } else {
      NameToUtf8Into(units_, utf8_);
      text.assign(utf8_.utf8);
    }
  }
  order_.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) order_[i] = i;
  std::stable_sort(order_.begin(), order_.end(), [this](std::uint32_t a, std::uint32_t b) { return upcased_[a] < upcased_[b]; });
  sorted_.resize(n);
  for (std::size_t i = 0; i < n; ++i) sorted_[i].swap(upcased_[order_[i]]);
  const std::vector<std::string> aliases = AssignShortNames(sorted_);
  for (std::size_t i = 0; i < n; ++i) FillFcb(aliases[i], sets_[order_[i]].alias);
}

}  // namespace morval::exfat
