/*
 * Walks a path down from the root to a directory's first cluster, and finds names in a directory
 * through a cached index. Resolve starts at the longest path prefix already in paths_, finds each
 * further component with Lookup and lets CheckSubdirectory vet it before its cluster joins the
 * lineage. Nothing here notices a changed medium: FatVolume then replaces the whole resolver,
 * caches included.
 */
#include "platform/fat/fat_resolver.h"

#include <algorithm>

#include "platform/dos/dos_names.h"
#include "platform/dos/dos_types.h"

namespace morval::fat {
namespace {

constexpr std::size_t kLongestName = 12;  // "FILENAME.EXT"

bool IsDirectory(std::uint8_t attr) { return (attr & AttrDirectory) != 0 && (attr & AttrVolumeLabel) == 0; }

// Each component prefixed by its length, so that the key of a path's parent is a
// prefix of the path's key whatever bytes the names hold.
void AppendKey(std::string& key, const std::string& folded) {
  // The length fits a char because Resolve refuses components over 12 bytes. Without it "AB", "C"
  // and "A", "BC" would share one key.
  key.push_back(static_cast<char>(folded.size()));
  key += folded;
}

}  // namespace

std::string FoldName(std::string_view name) { return UpcaseDos(name); }

DirLocation PathResolver::Root() const {
  return {fs_->geometry.fat_bits == 32 ? fs_->geometry.root_cluster : 0, true};
}

PathResolver::DirIndex PathResolver::BuildIndex(DirLocation dir) {
  DirIndex index;
  std::unordered_map<std::uint32_t, int> directories_at;
  DirScanner scanner(fs_, dir);
  for (;;) {
    Result<std::optional<FatDirRecord>> record = scanner.Next();
    if (!record.ok()) {
      index.scan_end = record.status();
      break;
    }
    if (!record->has_value()) break;
    const FatDirRecord& r = **record;
    if (IsDotName(r.entry.name)) continue;
    // The first of two entries with one name is the one DOS finds.
    index.names.try_emplace(FoldName(r.entry.name), IndexedEntry{r.offset, r.first_cluster, r.entry.attr, false});
    // Counted even when the name was a duplicate and not kept, so a directory hidden that way
    // still marks the one sharing its cluster. The flags wait for a second pass because the counts
    // are complete only after the scan.
    if (IsDirectory(r.entry.attr)) ++directories_at[r.first_cluster];
  }
  for (auto& [name, entry] : index.names)
    if (IsDirectory(entry.attr) && directories_at[entry.first_cluster] > 1) entry.shares_cluster = true;
  return index;
}

// The pointer leads into the cache and may not outlive a later Put; Lookup copies the entry out
// before returning.
Result<const PathResolver::DirIndex*> PathResolver::IndexOf(DirLocation dir) {
  if (const DirIndex* kept = indexes_.Find(dir.cluster)) return kept;
  DirIndex built = BuildIndex(dir);
  return &indexes_.Put(dir.cluster, std::move(built));
}

Result<IndexedEntry> PathResolver::Lookup(DirLocation dir, std::string_view name) {
  if (name.empty() || name.size() > kLongestName || IsDotName(name)) return DosError::kFileNotFound;
  MORVAL_TRY(index, IndexOf(dir));
  auto it = index->names.find(FoldName(name));
  if (it != index->names.end()) return it->second;
  // The name may lie past the damage, so "not found" would be a guess; names read before it are
  // still served.
  if (!index->scan_end.ok()) return index->scan_end;
  return DosError::kFileNotFound;
}

Status PathResolver::CheckSubdirectory(const Lineage& ancestors, const IndexedEntry& entry) {
  const std::uint32_t c = entry.first_cluster;
  const FatGeometry& g = fs_->geometry;
  if (entry.shares_cluster || !g.IsDataCluster(c)) return DosError::kGeneralFailure;
  if (c == Root().cluster || std::find(ancestors.begin(), ancestors.end(), c) != ancestors.end())
    return DosError::kGeneralFailure;  // leads back to an ancestor
  DirScanner scanner(fs_, {c, false});
  MORVAL_TRY(dot, scanner.Next());
  if (!dot || dot->entry.name != "." || dot->first_cluster != c) return DosError::kGeneralFailure;
  MORVAL_TRY(dotdot, scanner.Next());
  if (!dotdot || dotdot->entry.name != "..") return DosError::kGeneralFailure;
  // ".." of a directory in the root is 0; some FAT32 writers put the root's cluster.
  std::uint32_t parent = dotdot->first_cluster;
  // For a directory inside one that starts at cluster 5, ".." must hold 5.
  bool parent_ok = ancestors.empty() ? (parent == 0 || parent == Root().cluster) : parent == ancestors.back();
  return parent_ok ? kOk : Status(DosError::kGeneralFailure);
}

Result<DirLocation> PathResolver::Resolve(const DosPath& path) {
  if (path.empty()) return Root();
  std::vector<std::string> folded;
  // For DOS\BIN the key is 3DOS3BIN, each 3 a single byte, and the ends are 4 and 8.
  std::vector<std::size_t> key_ends;
  std::string key;
  for (const std::string& component : path) {
    if (component.empty() || component.size() > kLongestName) return DosError::kPathNotFound;
    folded.push_back(FoldName(component));
    AppendKey(key, folded.back());
    key_ends.push_back(key.size());
  }
  // Start below the longest prefix already resolved.
  Lineage lineage;
  std::size_t known = 0;
  for (std::size_t k = path.size(); k > 0; --k) {
    if (const Lineage* kept = paths_.Find(key.substr(0, key_ends[k - 1]))) {
      lineage = *kept;
      known = k;
      break;
    }
  }
  for (std::size_t i = known; i < path.size(); ++i) {
    DirLocation parent = lineage.empty() ? Root() : DirLocation{lineage.back(), false};
    Result<IndexedEntry> entry = Lookup(parent, folded[i]);
    if (!entry.ok()) {
      // A missing component means a missing path (3); damage keeps its own status.
      return entry.status() == Status(DosError::kFileNotFound) ? Status(DosError::kPathNotFound) : entry.status();
    }
    if (!IsDirectory(entry->attr)) return DosError::kPathNotFound;
    MORVAL_TRY_STATUS(CheckSubdirectory(lineage, *entry));
    lineage.push_back(entry->first_cluster);
    // Kept as soon as it is checked, so a failure further down leaves the good prefix for the next
    // call.
    paths_.Put(key.substr(0, key_ends[i]), lineage);
  }
  return DirLocation{lineage.back(), false};
}

}  // namespace morval::fat
