#pragma once
// The file find's walk of a host folder (volume.h, TreeWalk): the chain of folders from
// the root to the one the walk stands in, each held open by its descriptor with the
// alias table it was listed by. A subdirectory is opened from its parent's descriptor by
// the host name its listing gave, never through a path from the root nor through a
// symbolic link; a folder that is one of those above it (a bind mount back up) is damage.
//
// The subdirectories a listing shows are read ahead (host_read_ahead.h) where the host's
// calls may be made from other threads: while the walk reports one folder, the next are
// opened, listed and looked at.
//
// Descriptors are held for the deepest folders only (kHeldFolders): one that is let go
// on the way down is opened again on the way up, as ".." of its child, and taken only
// while it is still the folder it was (device and inode).
#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dos/volume.h"
#include "platform/host/host_alias_cache.h"
#include "platform/host/host_entry.h"
#include "platform/host/host_fs_kind.h"
#include "platform/host/host_os.h"
#include "platform/host/host_read_ahead.h"

namespace morval::host {

class HostTreeWalk final : public TreeWalk {
 public:
  static constexpr std::size_t kHeldFolders = 256;

  // From the root folder open at `root` (its fstat `root_st`); tables come from `cache`,
  // which outlives the walk.
  HostTreeWalk(std::shared_ptr<HostOs> os, std::shared_ptr<FsKinds> kinds, AliasCache& cache,
               std::shared_ptr<UniqueFd> root, const struct stat& root_st, const std::optional<FcbName>& wanted);

  Result<const WalkEntry*> Next() override;
  ~HostTreeWalk() override;
  Status Enter(const WalkEntry& subdir) override;
  void Leave() override;
  void ReadMatchedAttributes() override { matched_detail_ = EntryDetail::kWhole; }
  void ReadBirthTimes(bool read) { birth_ = read; }

 private:
  struct Folder {
    std::shared_ptr<UniqueFd> fd;  // null: let go on the way down
    struct stat st{};
    std::shared_ptr<const AliasTable> table;
    std::unique_ptr<FolderAhead> read;  // as read ahead, until it is listed
    // Its subdirectories being read ahead, by their places in the table.
    std::vector<std::pair<std::size_t, ReadAhead::Ticket>> ahead;
    std::size_t next_ahead = 0;
  };
  Status List(Folder& folder);
  bool TakeListing(Folder& folder);
  void ReadSubdirsAhead(Folder& folder);
  std::unique_ptr<FolderAhead> TakeAhead(Folder& parent, std::size_t place);
  void DropAhead(Folder& folder);
  HostDir HostDirOf(const Folder& folder) const;
  bool Above(const struct stat& st) const;
  bool OnKernelFileSystem(const std::string& host_name, const struct stat& st);

  std::shared_ptr<HostOs> os_;
  std::shared_ptr<FsKinds> kinds_;
  AliasCache& cache_;
  std::optional<FcbName> wanted_;
  std::vector<Folder> chain_;  // the root first
  HostDir listing_{};          // of the folder the walk stands in
  ListedFacts facts_;          // of the entry last read, kept for its storage
  FolderLooks looks_;          // of the folder the walk stands in
  bool looks_ahead_ = false;   // made ahead, not just now
  std::size_t next_dot_ = 0;
  std::size_t next_ = 0;       // in looks_
  bool listed_ = false;
  Status list_status_;
  EntryDetail matched_detail_ = EntryDetail::kFileWithoutAttributes;
  bool birth_ = false;
  WalkEntry current_;  // the entry Next gave last
  std::unique_ptr<ReadAhead> read_ahead_;  // made at the first listing; null: none
  bool read_ahead_tried_ = false;
};

}  // namespace morval::host
