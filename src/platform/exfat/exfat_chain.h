#pragma once
// Where a stream's clusters lie: a chain of the FAT, or one contiguous run when the
// stream's NoFatChain flag says the FAT is not kept for it. Chains are untrusted: a
// cluster outside the heap, a bad-cluster mark, a chain that ends early or runs on past
// what its length needs (a loop does) is damage.
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/disk/block_cache.h"
#include "platform/dos/status.h"
#include "platform/exfat/exfat_boot.h"

namespace morval::exfat {

struct ClusterRun {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};
using ClusterRuns = std::vector<ClusterRun>;

// What a stream's entry says of its data.
struct StreamPlace {
  std::uint32_t first_cluster = 0;
  std::uint64_t length = 0;        // bytes
  bool no_fat_chain = false;
  bool length_known = true;        // false for the root, whose chain alone says its length
};

// The number of clusters `bytes` take.
// Asked of every set a scan checks: clusters are a power of two in size, so no division.
inline std::uint64_t ClustersFor(const ExfatGeometry& g, std::uint64_t bytes) {
  const int shift = std::countr_zero(g.cluster_bytes);
  return (bytes >> shift) + ((bytes & (g.cluster_bytes - 1)) != 0 ? 1 : 0);
}

// The clusters of the stream, in order, merged into runs; at most `max_bytes` of them
// (a longer stream is damage). An empty stream has none.
Result<ClusterRuns> ClustersOf(disk::BlockCache& cache, const ExfatGeometry& g, const StreamPlace& place,
                               std::uint64_t max_bytes);

// Whether a contiguous run of `bytes` from `first` lies inside the heap.
bool RunFits(const ExfatGeometry& g, std::uint32_t first, std::uint64_t bytes);

}  // namespace morval::exfat
