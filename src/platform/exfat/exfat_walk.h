#pragma once
// The file find's walk of an exFAT volume (volume.h, TreeWalk): each directory is read
// once, and a subdirectory is entered through the entry set the walk found it by (its
// stream's first cluster, length and NoFatChain flag), never by its path. The walk keeps
// the first clusters of the directories above it: a directory that leads back to one of
// them, or that two entries of one parent share, is damage, so no image can make the
// walk loop.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/dos/volume.h"
#include "platform/exfat/exfat_filesystem.h"
#include "platform/exfat/exfat_listing_cursor.h"

namespace morval::exfat {

class ExfatTreeWalk final : public TreeWalk {
 public:
  ExfatTreeWalk(std::shared_ptr<ExfatFileSystem> fs, std::shared_ptr<const Listing> root,
                const std::optional<FcbName>& wanted);

  Result<const WalkEntry*> Next() override;
  Status Enter(const WalkEntry& subdir) override;
  void Leave() override;

 private:
  struct Level {
    std::uint32_t cluster;
    ListingCursor cursor;
    std::vector<std::uint32_t> subdirs;  // first clusters of its directories, sorted
  };
  Level LevelOf(std::shared_ptr<const Listing> listing, std::uint32_t cluster, bool root, const DirEntry& self);

  std::shared_ptr<ExfatFileSystem> fs_;
  std::optional<FcbName> wanted_;
  std::vector<Level> levels_;
  std::unordered_set<std::uint32_t> above_;
  bool listing_done_ = false;
  WalkEntry current_;
};

}  // namespace morval::exfat
