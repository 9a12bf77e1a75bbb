#include "platform/exfat/exfat_walk.h"

#include <algorithm>

#include "platform/dos/dos_types.h"

namespace morval::exfat {
namespace {

Status Damage() { return DosError::kGeneralFailure; }

}  // namespace

ExfatTreeWalk::ExfatTreeWalk(std::shared_ptr<ExfatFileSystem> fs, std::shared_ptr<const Listing> root,
                             const std::optional<FcbName>& wanted)
    : fs_(std::move(fs)), wanted_(wanted) {
  const std::uint32_t cluster = fs_->geometry.root_cluster;
  levels_.push_back(LevelOf(std::move(root), cluster, true, DirEntry{}));
  above_.insert(cluster);
}

ExfatTreeWalk::Level ExfatTreeWalk::LevelOf(std::shared_ptr<const Listing> listing, std::uint32_t cluster, bool root,
                                            const DirEntry& self) {
  std::vector<std::uint32_t> subdirs;
  for (const DirRecord& r : listing->records)
    if (r.set.directory()) subdirs.push_back(r.set.data.first_cluster);
  std::sort(subdirs.begin(), subdirs.end());
  return Level{cluster, ListingCursor(std::move(listing), fs_->geometry, root, cluster, self), std::move(subdirs)};
}

Result<const WalkEntry*> ExfatTreeWalk::Next() {
  if (listing_done_) return static_cast<const WalkEntry*>(nullptr);
  Level& level = levels_.back();
  for (;;) {
    std::optional<std::size_t> record;
    Result<std::optional<DirEntry>> entry = level.cursor.Next(&record);
    if (!entry.ok() || !entry->has_value()) {
      listing_done_ = true;
      if (!entry.ok()) return entry.status();
      return static_cast<const WalkEntry*>(nullptr);
    }
    DirEntry& e = **entry;
    const bool is_dir = (e.attr & AttrDirectory) != 0;
    const bool name_wanted = wanted_ && MatchesFcb(*wanted_, NameToFcb(e.name));
    if (!is_dir && !name_wanted) continue;
    current_.entry = std::move(e);
    current_.attr_read = true;
    current_.wanted = name_wanted;
    current_.place = record ? *record + 1 : 0;
    return &current_;
  }
}

Status ExfatTreeWalk::Enter(const WalkEntry& subdir) {
  listing_done_ = true;
  Level& parent = levels_.back();
  const Listing& listing = parent.cursor.listing();
  if (subdir.place == 0 || subdir.place > listing.records.size()) return Damage();
  const DirRecord& record = listing.records[subdir.place - 1];
  if (!record.set.directory() || record.set.data.length == 0) return Damage();
  const std::uint32_t cluster = record.set.data.first_cluster;
  const auto [from, to] = std::equal_range(parent.subdirs.begin(), parent.subdirs.end(), cluster);
  if (above_.contains(cluster) || to - from > 1) return Damage();
  Result<Listing> child = ReadDirectory(*fs_, record.set.data, false);
  if (!child.ok()) return child.status();
  levels_.push_back(LevelOf(std::make_shared<const Listing>(std::move(*child)), cluster, false, subdir.entry));
  above_.insert(cluster);
  listing_done_ = false;
  return kOk;
}

void ExfatTreeWalk::Leave() {
  if (levels_.size() <= 1) return;
  above_.erase(levels_.back().cluster);
  levels_.pop_back();
  listing_done_ = true;
}

}  // namespace morval::exfat
