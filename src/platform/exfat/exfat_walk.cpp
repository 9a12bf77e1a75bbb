#include "platform/exfat/exfat_walk.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"
#include "platform/dos/le_bytes.h"
#include "platform/dos/true_stamp.h"
#include "platform/exfat/exfat_directory.h"
#include "platform/exfat/exfat_entry_set.h"
#include "platform/exfat/exfat_listing_cursor.h"
#include "platform/exfat/exfat_names.h"

namespace morval::exfat {
namespace {

Status Damage() { return DosError::kGeneralFailure; }

std::optional<TrueStamp> TrueOf(const Timestamp& t) {
  return DosTrueStampWithOffset(t.dos, t.ten_ms, t.utc_offset_minutes);
}

// A name of ASCII alone is its own UTF-8, made in one pass over the name entries; false
// for any other, which goes the long way.
bool AsciiNameOf(const std::uint8_t* set, std::string& utf8) {
  const std::size_t length = NameLengthOf(set);
  utf8.resize(length);
  for (std::size_t at = 0, entry = 0; at < length; ++entry) {
    const std::uint8_t* units = set + (2 + entry) * raw::kEntryBytes + raw::kNameChars;
    const std::size_t n = std::min(raw::kNameUnitsPerEntry, length - at);
    for (std::size_t u = 0; u < n; ++u, ++at) {
      const std::uint16_t unit = Le16(units + 2 * u);
      if (unit >= 0x80) return false;
      utf8[at] = static_cast<char>(unit);
    }
  }
  return true;
}

// A first byte the stored form of a DOS name reads otherwise (05 stands for E5).
bool StoresAsShown(const ScannedSet& set) { return set.alias[0] != '\x05' && set.alias[0] != '\xE5'; }

}  // namespace

ExfatTreeWalk::ExfatTreeWalk(std::shared_ptr<ExfatFileSystem> fs, const std::optional<FcbName>& wanted)
    : fs_(std::move(fs)), wanted_(wanted) {
  if (wanted_) {
    wanted_places_.emplace(*wanted_);
    dot_wanted_[0] = MatchesFcb(*wanted_, NameToFcb("."));
    dot_wanted_[1] = MatchesFcb(*wanted_, NameToFcb(".."));
  }
}

// Whether `wanted_` takes the alias, comparing only the places the pattern fixes.
bool ExfatTreeWalk::AliasWanted(const std::array<char, 11>& alias) const {
  return wanted_places_ && wanted_places_->Match([&alias](std::uint8_t i) { return alias[i]; });
}

Status ExfatTreeWalk::Start() { return List(fs_->Root(), true, fs_->geometry.root_cluster, DirEntry{}); }

// Reads the directory and stands in it: its subdirectories noted for Enter, its listing
// begun.
Status ExfatTreeWalk::List(const StreamPlace& where, bool root, std::uint32_t cluster, const DirEntry& self) {
  MORVAL_TRY_STATUS(scan_.Read(*fs_, where, root));
  if (depth_ == levels_.size()) levels_.emplace_back();
  Level& level = levels_[depth_++];
  level.cluster = cluster;
  level.time = self.time;
  level.date = self.date;
  level.subdirs.clear();
  level.firsts.clear();
  for (const ScannedSet& set : scan_.sets()) {
    const std::uint8_t* bytes = scan_.SetBytes(set);
    if ((AttributesOf(bytes) & AttrDirectory) == 0) continue;
    level.subdirs.push_back(StreamOf(bytes));
    level.firsts.push_back(level.subdirs.back().first_cluster);
  }
  std::sort(level.firsts.begin(), level.firsts.end());
  above_.insert(cluster);
  listing_ = true;
  root_ = root;
  dots_ = next_ = directories_ = 0;
  label_given_ = false;
  current_set_ = nullptr;
  return kOk;
}

const WalkEntry* ExfatTreeWalk::GiveDot() {
  const Level& level = levels_[depth_ - 1];
  DirEntry& e = current_.entry;
  e.name.assign(dots_ == 0 ? "." : "..");
  e.long_name.reset();
  if (e.truth != EntryTruth{}) e.truth = EntryTruth{};
  e.attr = AttrDirectory;
  e.time = level.time;
  e.date = level.date;
  e.size = 0;
  e.slot = ListingCursor::DotSlot(level.cluster);
  e.attr_status = kOk;
  current_.stored_name = nullptr;
  current_.attr_read = true;
  current_.wanted = dot_wanted_[dots_];
  current_.place = 0;
  current_set_ = nullptr;
  ++dots_;
  return &current_;
}

const WalkEntry* ExfatTreeWalk::GiveLabel() {
  label_given_ = true;
  const std::u16string& label = *scan_.root().label;
  current_.entry = DirEntry{};
  current_.entry.name = LabelName(label);
  current_.entry.attr = AttrVolumeLabel;
  current_.entry.truth.label = LabelText(label);
  current_.entry.slot = ListingCursor::DotSlot(levels_[depth_ - 1].cluster);
  current_.stored_name = nullptr;
  current_.attr_read = true;
  current_.wanted = wanted_ && MatchesFcb(*wanted_, NameToFcb(current_.entry.name));
  current_.place = 0;
  current_set_ = nullptr;
  return current_.wanted ? &current_ : nullptr;
}

// The entry of a set, read where it lies; the name as a text only where the report
// cannot take it as stored.
const WalkEntry* ExfatTreeWalk::GiveSet(const ScannedSet& set, bool directory, bool name_wanted) {
  const std::uint8_t* bytes = scan_.SetBytes(set);
  DirEntry& e = current_.entry;
  const std::uint16_t attributes = AttributesOf(bytes);
  // A file entry holds no label bit: it would make the file look like the drive's label.
  e.attr = static_cast<std::uint8_t>(attributes & 0xFF & ~AttrVolumeLabel);
  const std::uint32_t modified = ModifiedOf(bytes);
  e.time = static_cast<std::uint16_t>(modified & 0xFFFF);
  e.date = static_cast<std::uint16_t>(modified >> 16);
  const std::uint64_t length = directory ? 0 : StreamOf(bytes).length;
  // A directory's size is 0 to DOS; a file past 4 GB shows the most its field holds.
  e.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFFu));
  e.long_name.reset();
  e.attr_status = kOk;
  if (truth_) {
    Timestamp created, accessed;
    StampsOf(bytes, created, accessed);
    e.truth.size = length;
    e.truth.created = TrueOf(created);
    // exFAT keeps an access time to the two seconds, with no finer field.
    e.truth.accessed = TrueOf(accessed);
    e.truth.label.clear();
  } else if (e.truth != EntryTruth{}) {
    e.truth = EntryTruth{};
  }
  if (hand_stored_names_ && !directory && StoresAsShown(set)) {
    e.name.clear();
    current_.stored_name = set.alias.data();
  } else {
    char text[12];
    e.name.assign(text, ShowStoredName(set.alias.data(), text));
    e.slot = SlotOfScanned(scan_, set, levels_[depth_ - 1].cluster, fs_->geometry);
    current_.stored_name = nullptr;
  }
  current_.attr_read = true;
  current_.wanted = name_wanted;
  current_.place = directory ? directories_ : 0;
  current_set_ = &set;
  long_name_made_ = false;
  return &current_;
}

Result<const WalkEntry*> ExfatTreeWalk::Next() {
  if (!listing_) return static_cast<const WalkEntry*>(nullptr);
  if (!root_ && dots_ < 2) return GiveDot();
  const std::vector<ScannedSet>& sets = scan_.sets();
  for (;;) {
    if (LabelComes()) {
      if (const WalkEntry* label = GiveLabel()) return label;
    }
    if (next_ == sets.size()) break;
    const ScannedSet& set = sets[next_++];
    const bool directory = (AttributesOf(scan_.SetBytes(set)) & AttrDirectory) != 0;
    if (directory) ++directories_;
    const bool name_wanted = AliasWanted(set.alias);
    if (directory || name_wanted) return GiveSet(set, directory, name_wanted);
  }
  listing_ = false;
  current_set_ = nullptr;
  if (!scan_.status().ok()) return scan_.status();
  return static_cast<const WalkEntry*>(nullptr);
}

bool ExfatTreeWalk::LabelComes() const {
  return root_ && !label_given_ && scan_.root().label && next_ == scan_.root().label_before;
}

// The files up to the next entry Next is to give (a directory, the label, a name whose
// stored form reads otherwise), those `wanted_` takes.
std::size_t ExfatTreeWalk::NextStoredFiles(StoredEntry* files, std::size_t room) {
  if (!hand_stored_names_ || truth_ || !wanted_ || !listing_ || (!root_ && dots_ < 2)) return 0;
  current_set_ = nullptr;
  // The fields the walk does not fill (first cluster, creation time) stay as resize zeroed them.
  if (stored_.size() < room * stored_entry::kBytes) stored_.resize(room * stored_entry::kBytes);
  const std::vector<ScannedSet>& sets = scan_.sets();
  std::size_t given = 0;
  for (; next_ < sets.size() && given < room && !LabelComes(); ++next_) {
    const ScannedSet& set = sets[next_];
    const std::uint8_t* bytes = scan_.SetBytes(set);
    const std::uint16_t attributes = AttributesOf(bytes);
    if ((attributes & AttrDirectory) != 0 || !StoresAsShown(set)) break;
    if (!AliasWanted(set.alias)) continue;
    std::uint8_t* entry = stored_.data() + given * stored_entry::kBytes;
    std::memcpy(entry, set.alias.data(), stored_entry::kNameBytes);
    entry[stored_entry::kAttrOffset] = static_cast<std::uint8_t>(attributes & 0xFF & ~AttrVolumeLabel);
    const std::uint32_t modified = ModifiedOf(bytes);
    PutLe16(entry + stored_entry::kTimeOffset, static_cast<std::uint16_t>(modified & 0xFFFF));
    PutLe16(entry + stored_entry::kDateOffset, static_cast<std::uint16_t>(modified >> 16));
    PutLe32(entry + stored_entry::kSizeOffset,
            static_cast<std::uint32_t>(std::min<std::uint64_t>(StreamOf(bytes).length, 0xFFFFFFFFu)));
    files[given++] = StoredEntry{entry};
  }
  return given;
}

const std::optional<LongName>& ExfatTreeWalk::LongNameOf(const WalkEntry& last) {
  if (&last != &current_ || current_set_ == nullptr) return last.entry.long_name;
  if (!long_name_made_) {
    long_name_made_ = true;
    if (!long_name_) long_name_.emplace();
    const std::uint8_t* set = scan_.SetBytes(*current_set_);
    if (AsciiNameOf(set, long_name_->utf8)) {
      long_name_->exact = true;
    } else {
      units_.clear();
      AppendName(set, units_);
      NameToUtf8Into(units_, *long_name_);
    }
  }
  return long_name_;
}

Status ExfatTreeWalk::Enter(const WalkEntry& subdir) {
  listing_ = false;
  current_set_ = nullptr;
  const Level& parent = levels_[depth_ - 1];
  if (subdir.place == 0 || subdir.place > parent.subdirs.size()) return Damage();
  const StreamPlace data = parent.subdirs[subdir.place - 1];
  if (data.length == 0) return Damage();
  const std::uint32_t cluster = data.first_cluster;
  const auto [from, to] = std::equal_range(parent.firsts.begin(), parent.firsts.end(), cluster);
  if (above_.contains(cluster) || to - from > 1) return Damage();
  return List(data, false, cluster, subdir.entry);
}

void ExfatTreeWalk::Leave() {
  if (depth_ <= 1) return;
  above_.erase(levels_[depth_ - 1].cluster);
  --depth_;
  listing_ = false;
  current_set_ = nullptr;
}

}  // namespace morval::exfat
