#pragma once
// The file allocation table: cluster chains and free space. The entry width (12, 16 or
// 32 bits) is chosen once, at mount, as a table of operations; nothing else asks which
// FAT it is. Every value read is checked: a chain is only followed through clusters that
// exist, and every walk is bounded by the cluster count.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/disk/block_cache.h"
#include "platform/fat/fat_boot.h"
#include "platform/dos/status.h"

namespace morval::fat {

// How the entries of one FAT width are stored. Entries are read in groups: FAT12 packs
// two entries into three bytes, the others keep one per group.
struct FatEntryFormat {
  int bits;
  std::uint32_t entries_per_group;
  std::uint32_t group_bytes;
  std::uint32_t (*decode)(const std::uint8_t* group, std::uint32_t index_in_group);
  std::uint32_t bad_cluster;   // this value marks a bad cluster
  std::uint32_t end_of_chain;  // this value and above end a chain
  bool high_cluster_word;      // directory entries keep bits 16-31 of the first cluster
  // The free (zero) entries among the `count` entries stored from entry `first` on at
  // `bytes` (whole groups), of the data clusters 2 to `max_cluster` only.
  std::uint32_t (*count_free)(const std::uint8_t* bytes, std::uint64_t first, std::uint64_t count,
                              std::uint64_t max_cluster);
};

const FatEntryFormat& FormatForBits(int bits);

// How far a chain can be read: its first `clusters` clusters are distinct and exist;
// `end` is kOk when the chain ends properly after them, else the damage that stops it
// (a free, bad or out-of-range link, or a loop back into the chain).
struct ChainSurvey {
  std::uint32_t clusters = 0;
  Status end = kOk;
};

// Clusters [first, first + count) of a chain, one after another on the medium too: a
// reader takes them in one read.
struct ClusterRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

class FatTable {
 public:
  FatTable(disk::BlockCache& cache, const FatGeometry& geometry)
      : cache_(cache), geometry_(geometry), format_(FormatForBits(geometry.fat_bits)) {}

  const FatEntryFormat& format() const { return format_; }

  // The cluster after `cluster`, nullopt at the end of the chain; 162 for a link that
  // leads nowhere.
  Result<std::optional<std::uint32_t>> Next(std::uint32_t cluster);
  // Walks the chain from `first` to its end, a loop or `max_clusters` links at the most
  // (a longer chain ends as damaged). With `runs`, the clusters it vouches for are left
  // there too, in the chain's order, as runs of neighbours, so that a reader of the
  // chain asks the FAT nothing more.
  ChainSurvey Survey(std::uint32_t first, std::uint64_t max_clusters, std::vector<ClusterRun>* runs = nullptr);
  // Free clusters counted over the whole FAT, read in large sequential pieces.
  Result<std::uint32_t> CountFree();

 private:
  class RunNotes;
  ChainSurvey SurveyNoting(std::uint32_t first, std::uint64_t max_clusters, RunNotes& notes);
  Result<std::uint32_t> Entry(std::uint32_t cluster);
  bool EntryInViewedBlock(std::uint32_t cluster, std::uint32_t& value) const;
  const std::uint8_t* GroupInViewedBlock(std::uint64_t at);

  disk::BlockCache& cache_;
  const FatGeometry& geometry_;
  const FatEntryFormat& format_;
  // The FAT block the last entry was read from, valid while the cache's loads() stays.
  const std::uint8_t* block_ = nullptr;
  std::uint64_t block_start_ = 0, block_end_ = 0, block_loads_ = 0;
};

}  // namespace morval::fat
