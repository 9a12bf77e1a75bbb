#pragma once
// The file find's walk of a FAT volume (volume.h, TreeWalk): each directory is read
// once, in one pass, and a subdirectory is entered by the first cluster its entry holds.
// The walk keeps the first clusters of the directories above it, and of each of them the
// first clusters of its subdirectories, so that a loop back up, a second entry into one
// directory and a "." or ".." that lies are found where they are met.
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "platform/dos/volume.h"
#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_filesystem.h"

namespace morval::fat {

class FatTreeWalk final : public TreeWalk {
 public:
  FatTreeWalk(std::shared_ptr<FatFileSystem> fs, DirLocation root, const std::optional<FcbName>& wanted);

  Result<const WalkEntry*> Next() override;
  Status Enter(const WalkEntry& subdir) override;
  void Leave() override;
  const std::optional<LongName>& LongNameOf(const WalkEntry& last) override;
  // The attribute byte is read anyway; a report that shows it is a JSON one, which shows
  // the entry's truth as well.
  void ReadMatchedAttributes() override { truth_ = Truth::kDecoded; }
  void HandStoredNames() override { hand_stored_names_ = true; }
  bool HandStoredStamps() override {
    hand_stored_stamps_ = true;
    return true;
  }
  std::size_t NextStoredFiles(StoredEntry* files, std::size_t room) override;

 private:
  struct Level {
    std::uint32_t cluster;                 // the root's: 0 on FAT12/16
    std::vector<std::uint32_t> subdirs;    // first clusters of its directory entries, as listed
    bool sorted = false;
  };
  bool SharedBySiblings(Level& level, std::uint32_t cluster);
  Status CheckDots(std::uint32_t cluster);

  std::shared_ptr<FatFileSystem> fs_;
  DirLocation root_;
  std::optional<FcbName> wanted_;
  std::optional<StoredNamePattern> stored_wanted_;  // `wanted_`, for the stored names
  bool high_word_;
  std::vector<Level> levels_;
  std::unordered_set<std::uint32_t> above_;  // the clusters of levels_
  std::optional<DirScanner> scanner_;        // of the directory the walk stands in, while it lists
  std::vector<FatDirRecord> dots_;           // "." and "..", read when it was entered
  std::size_t next_dot_ = 0;
  WalkEntry current_;  // the entry Next gave last
  Truth truth_ = Truth::kLeftOut;
  bool current_scanned_ = false;  // given by the scanner, not one of the dots
  bool hand_stored_names_ = false;
  bool hand_stored_stamps_ = false;  // a handed file's truth is its stored entry's to read
};

}  // namespace morval::fat
