/*
 * Reads the allocation bitmap through the clusters that ClustersOf finds for it and counts the
 * clear bits as free clusters. The bitmap's own clusters are then looked up in it, so a bitmap
 * that calls them free fails with a general failure instead of giving a count.
 */
#include "platform/exfat/exfat_bitmap.h"

#include <bit>
#include <vector>

namespace morval::exfat {
namespace {

// Bits run from the lowest up: cluster 13 is bit 11, so byte 1, bit 3.
bool InUse(const std::vector<std::uint8_t>& bits, std::uint32_t cluster) {
  const std::uint32_t i = cluster - 2;
  return (bits[i / 8] >> (i % 8) & 1) != 0;
}

}  // namespace

Result<std::uint32_t> CountFreeClusters(disk::BlockCache& cache, const ExfatGeometry& g, const StreamPlace& bitmap) {
  const std::uint64_t needed = (static_cast<std::uint64_t>(g.cluster_count) + 7) / 8;
  if (bitmap.length < needed) return DosError::kGeneralFailure;
  MORVAL_TRY(runs, ClustersOf(cache, g, bitmap, bitmap.length));
  std::vector<std::uint8_t> bits(needed);
  std::size_t filled = 0;
  for (const ClusterRun& run : runs) {
    const std::uint64_t room = static_cast<std::uint64_t>(run.count) * g.cluster_bytes;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(room, needed - filled));
    MORVAL_TRY_STATUS(cache.Read(g.ClusterOffset(run.first), std::span(bits).subspan(filled, take)));
    filled += take;
    if (filled == needed) break;
  }
  // The bits past the last cluster are no clusters.
  if (g.cluster_count % 8 != 0) bits.back() &= static_cast<std::uint8_t>((1u << (g.cluster_count % 8)) - 1);
  // The tail is masked before the count: with 10 clusters, byte 1 keeps its two low bits (mask 3).
  std::uint64_t used = 0;
  for (const std::uint8_t byte : bits) used += static_cast<std::uint64_t>(std::popcount(byte));
  for (const ClusterRun& run : runs)
    for (std::uint32_t c = run.first; c < run.first + run.count; ++c)
      if (!InUse(bits, c)) return DosError::kGeneralFailure;
  return static_cast<std::uint32_t>(g.cluster_count - used);
}

}  // namespace morval::exfat
