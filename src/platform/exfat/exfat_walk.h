#pragma once
// The file find's walk of an exFAT volume (volume.h, TreeWalk): each directory is read
// once, by its own clusters, into one scan the walk keeps (exfat_dir_scan.h), and its
// entries are handed from the sets where they lie: a file's name is its alias as stored,
// its long name made only when asked, its true stamps only when a report shows them. A
// subdirectory is entered through the entry set the walk found it by (its stream's first
// cluster, length and NoFatChain flag), never by its path. The walk keeps the first
// clusters of the directories above it: a directory that leads back to one of them, or
// that two entries of one parent share, is damage, so no image can make the walk loop.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dos/volume.h"
#include "platform/exfat/exfat_dir_scan.h"
#include "platform/exfat/exfat_filesystem.h"

namespace morval::exfat {

class ExfatTreeWalk final : public TreeWalk {
 public:
  ExfatTreeWalk(std::shared_ptr<ExfatFileSystem> fs, const std::optional<FcbName>& wanted);
  // Reads the root: 162 when its clusters cannot be followed.
  Status Start();

  Result<const WalkEntry*> Next() override;
  Status Enter(const WalkEntry& subdir) override;
  void Leave() override;
  void ReadMatchedAttributes() override { truth_ = true; }
  void HandStoredNames() override { hand_stored_names_ = true; }
  const std::optional<LongName>& LongNameOf(const WalkEntry& last) override;
  // The plain files as FAT would store their entries: the alias, attributes, time, date
  // and size, made in the walk's own room.
  std::size_t NextStoredFiles(StoredEntry* files, std::size_t room) override;

 private:
  struct Level {
    std::uint32_t cluster = 0;
    std::vector<StreamPlace> subdirs;  // of its directory sets, in order: an entry's place is its index + 1
    std::vector<std::uint32_t> firsts;  // their first clusters, sorted
    std::uint16_t time = 0, date = 0;   // of its own entry, which "." and ".." show
  };
  Status List(const StreamPlace& where, bool root, std::uint32_t cluster, const DirEntry& self);
  const WalkEntry* GiveDot();
  const WalkEntry* GiveLabel();
  const WalkEntry* GiveSet(const ScannedSet& set, bool directory, bool name_wanted);
  bool LabelComes() const;

  std::shared_ptr<ExfatFileSystem> fs_;
  bool AliasWanted(const std::array<char, 11>& alias) const;

  std::optional<FcbName> wanted_;
  std::optional<FcbPlaces> wanted_places_;  // of `wanted_`, for the aliases
  bool dot_wanted_[2] = {false, false};  // "." and ".."
  std::vector<Level> levels_;  // kept past their use, so that their tables keep their room
  std::size_t depth_ = 0;      // levels_[depth_ - 1] is the directory the walk stands in
  std::unordered_set<std::uint32_t> above_;
  DirScan scan_;  // of the directory the walk stands in
  // Where its listing is.
  bool listing_ = false;
  bool root_ = true;
  std::size_t dots_ = 0;
  std::size_t next_ = 0;
  std::size_t directories_ = 0;  // directory sets given so far
  bool label_given_ = false;
  WalkEntry current_;  // the entry Next gave last
  const ScannedSet* current_set_ = nullptr;  // its set, when it is one
  bool long_name_made_ = false;
  std::optional<LongName> long_name_;
  std::u16string units_;
  std::vector<std::uint8_t> stored_;  // the entries NextStoredFiles gave last
  bool truth_ = false;
  bool hand_stored_names_ = false;
};

}  // namespace morval::exfat
