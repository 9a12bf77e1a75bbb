#pragma once
// From a DosPath to the directory it names, and from a name to its entry, without
// rescanning every parent each time: a bounded cache of recent path resolutions and an
// index of the names of the few directories most recently looked into. Memory follows
// the depth of the paths and the size of a handful of directories, never the tree.
//
// Entering a subdirectory checks that it is one: its first cluster exists, no other
// entry of its parent starts at the same cluster, it is none of its ancestors, and its
// "." and ".." entries name itself and its parent. A walk of the tree can therefore
// never loop or multiply through cross-linked directories.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fat/fat_directory.h"
#include "platform/fat/fat_filesystem.h"
#include "platform/dos/lru_map.h"
#include "platform/dos/volume.h"

namespace morval::fat {

// Letters a-z as capitals: a user's "readme.txt" finds "README.TXT".
std::string FoldName(std::string_view name);

struct IndexedEntry {
  std::uint64_t offset = 0;  // of the 32-byte entry on the medium
  std::uint32_t first_cluster = 0;
  std::uint8_t attr = 0;
  bool shares_cluster = false;  // another directory entry beside it starts at the same cluster
};

class PathResolver {
 public:
  explicit PathResolver(std::shared_ptr<FatFileSystem> fs) : fs_(std::move(fs)) {}

  DirLocation Root() const;
  // 3 for a missing component or one that is not a directory, 162 for damage.
  Result<DirLocation> Resolve(const DosPath& path);
  // The entry `name` in `dir` (never "." or ".."): 2 when there is none.
  Result<IndexedEntry> Lookup(DirLocation dir, std::string_view name);

 private:
  struct DirIndex {
    std::unordered_map<std::string, IndexedEntry> names;
    Status scan_end = kOk;  // names past damage in the directory are unknown
  };
  using Lineage = std::vector<std::uint32_t>;  // first clusters from the root down

  Result<const DirIndex*> IndexOf(DirLocation dir);
  DirIndex BuildIndex(DirLocation dir);
  Status CheckSubdirectory(const Lineage& ancestors, const IndexedEntry& entry);

  std::shared_ptr<FatFileSystem> fs_;
  LruMap<std::string, Lineage> paths_{512};
  LruMap<std::uint32_t, DirIndex> indexes_{4};
};

}  // namespace morval::fat
