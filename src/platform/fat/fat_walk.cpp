#include "platform/fat/fat_walk.h"

#include <algorithm>

#include "platform/dos/dos_types.h"

namespace morval::fat {
namespace {

bool IsDirectory(std::uint8_t attr) { return (attr & AttrDirectory) != 0 && (attr & AttrVolumeLabel) == 0; }

Status Damage() { return DosError::kGeneralFailure; }

}  // namespace

FatTreeWalk::FatTreeWalk(std::shared_ptr<FatFileSystem> fs, DirLocation root, const std::optional<FcbName>& wanted)
    : fs_(std::move(fs)), root_(root), wanted_(wanted), high_word_(fs_->table.format().high_cluster_word) {
  if (wanted_) stored_wanted_.emplace(*wanted_);
  levels_.push_back(Level{root.cluster, {}, false});
  above_.insert(root.cluster);
  scanner_.emplace(fs_, root);
}

// Directories all come; a file only when its stored name matches, which is looked at
// before anything of it is decoded.
Result<const WalkEntry*> FatTreeWalk::Next() {
  while (next_dot_ < dots_.size()) {
    const FatDirRecord& dot = dots_[next_dot_++];
    const bool name_wanted = wanted_ && MatchesFcb(*wanted_, NameToFcb(dot.entry.name));
    if ((dot.entry.attr & AttrDirectory) != 0 || name_wanted) {
      current_ = WalkEntry{dot.entry, true, name_wanted, dot.first_cluster};
      current_scanned_ = false;
      return &current_;
    }
  }
  if (!scanner_) return static_cast<const WalkEntry*>(nullptr);
  for (;;) {
    Result<const std::uint8_t*> raw = scanner_->NextStored();
    if (!raw.ok() || *raw == nullptr) {
      scanner_.reset();
      if (!raw.ok()) return raw.status();
      return static_cast<const WalkEntry*>(nullptr);
    }
    const std::uint8_t attr = (*raw)[kAttrOffset];
    const bool name_wanted = stored_wanted_ && stored_wanted_->Takes(*raw);
    if ((attr & AttrDirectory) == 0 && !name_wanted) continue;
    const std::uint32_t first = FirstClusterOf(*raw, high_word_);
    current_.stored_name = nullptr;
    if (hand_stored_names_ && (attr & (AttrDirectory | AttrVolumeLabel)) == 0) {
      // A file the report shows from its stored name: no text is made of it.
      current_.entry.name.clear();
      if (truth_ == Truth::kDecoded && !hand_stored_stamps_) DecodeTruth(*raw, current_.entry.truth);
      const StoredEntry stored{*raw};
      current_.entry.attr = attr;
      current_.entry.time = stored.time();
      current_.entry.date = stored.date();
      current_.entry.size = stored.size();
      current_.stored_name = reinterpret_cast<const char*>(*raw);
    } else {
      DecodeEntry(*raw, current_.entry, truth_);
    }
    current_.attr_read = true;
    current_.wanted = name_wanted;
    current_.place = first;
    current_scanned_ = true;
    if (IsDirectory(attr) && NamesOnlyItself(current_.entry.name)) levels_.back().subdirs.push_back(first);
    return &current_;
  }
}

// "." and ".." have none; an entry of the scan has the one its scanner makes.
const std::optional<LongName>& FatTreeWalk::LongNameOf(const WalkEntry& last) {
  if (&last == &current_ && current_scanned_ && scanner_) return scanner_->LongNameOfLast();
  return last.entry.long_name;
}

// The scan's plain files in one go, for a report that makes its lines of the stored
// entries and shows neither attributes nor long names.
std::size_t FatTreeWalk::NextStoredFiles(StoredEntry* files, std::size_t room) {
  if (!hand_stored_names_ || truth_ == Truth::kDecoded || !stored_wanted_ || !scanner_ || next_dot_ < dots_.size()) {
    return 0;
  }
  current_scanned_ = false;
  return scanner_->NextStoredFiles(files, room, *stored_wanted_);
}

// Another directory entry of the same parent starting at the same cluster.
bool FatTreeWalk::SharedBySiblings(Level& level, std::uint32_t cluster) {
  if (!level.sorted) {
    std::sort(level.subdirs.begin(), level.subdirs.end());
    level.sorted = true;
  }
  const auto [from, to] = std::equal_range(level.subdirs.begin(), level.subdirs.end(), cluster);
  return to - from > 1;
}

// "." names the directory itself, ".." its parent (0 for the root; some FAT32 writers
// put the root's cluster). They are kept to be listed first.
Status FatTreeWalk::CheckDots(std::uint32_t cluster) {
  dots_.clear();
  next_dot_ = 0;
  scanner_.emplace(fs_, DirLocation{cluster, false});
  for (const char* name : {".", ".."}) {
    MORVAL_TRY(dot, scanner_->Next());
    if (!dot || dot->entry.name != name) return Damage();
    dots_.push_back(std::move(*dot));
  }
  const std::uint32_t parent = dots_[1].first_cluster;
  const bool parent_ok = levels_.size() == 1 ? (parent == 0 || parent == root_.cluster) : parent == levels_.back().cluster;
  return dots_[0].first_cluster == cluster && parent_ok ? kOk : Damage();
}

Status FatTreeWalk::Enter(const WalkEntry& subdir) {
  scanner_.reset();
  const auto cluster = static_cast<std::uint32_t>(subdir.place);
  if (!NamesOnlyItself(subdir.entry.name) || !IsDirectory(subdir.entry.attr)) return Damage();
  if (!fs_->geometry.IsDataCluster(cluster) || above_.contains(cluster) || SharedBySiblings(levels_.back(), cluster)) {
    return Damage();
  }
  if (const Status dots = CheckDots(cluster); !dots.ok()) {
    scanner_.reset();
    dots_.clear();
    return dots;
  }
  levels_.push_back(Level{cluster, {}, false});
  above_.insert(cluster);
  return kOk;
}

void FatTreeWalk::Leave() {
  if (levels_.size() <= 1) return;
  above_.erase(levels_.back().cluster);
  levels_.pop_back();
  scanner_.reset();
  dots_.clear();
}

}  // namespace morval::fat
