/*
 * Turns a stream's place into runs of neighbouring clusters, so that callers can read whole
 * stretches at once. ClustersOf takes a contiguous stream from its length alone and follows any
 * other through the FAT, one entry at a time. Each cluster is checked against the heap before its
 * FAT entry is read.
 */
#include "platform/exfat/exfat_chain.h"

#include <algorithm>

#include "platform/dos/le_bytes.h"
#include "platform/exfat/exfat_raw.h"

namespace morval::exfat {
namespace {

Status Damage() { return DosError::kGeneralFailure; }

void Append(ClusterRuns& runs, std::uint32_t cluster) {
  // Clusters 5, 6, 9 become the runs {5, 2} and {9, 1}.
  if (!runs.empty() && runs.back().first + runs.back().count == cluster) {
    ++runs.back().count;
  } else {
    runs.push_back(ClusterRun{cluster, 1});
  }
}

Result<std::uint32_t> FatEntry(disk::BlockCache& cache, const ExfatGeometry& g, std::uint32_t cluster) {
  std::uint8_t bytes[raw::kFatEntryBytes];
  MORVAL_TRY_STATUS(cache.Read(g.fat_offset + static_cast<std::uint64_t>(cluster) * raw::kFatEntryBytes, bytes));
  return Le32(bytes);
}

// A chain that comes back to a cluster it has passed (a loop cut short by the stream's
// length) would give the same bytes twice.
bool Distinct(const ClusterRuns& runs) {
  if (runs.size() < 2) return true;
  std::vector<ClusterRun> sorted(runs);
  // Sorted by first cluster, overlapping runs show up between neighbours: {5, 3} and {6, 1} clash
  // because 5 + 3 is past 6. The copy keeps the stream's own order intact.
  std::sort(sorted.begin(), sorted.end(), [](const ClusterRun& a, const ClusterRun& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < sorted.size(); ++i)
    if (static_cast<std::uint64_t>(sorted[i - 1].first) + sorted[i - 1].count > sorted[i].first) return false;
  return true;
}

}  // namespace

bool RunFits(const ExfatGeometry& g, std::uint32_t first, std::uint64_t bytes) {
  const std::uint64_t clusters = ClustersFor(g, bytes);
  if (clusters == 0) return true;
  // With MaxCluster 101, two clusters from 100 fit and three do not.
  return g.IsDataCluster(first) && first + clusters - 1 <= g.MaxCluster();
}

Result<ClusterRuns> ClustersOf(disk::BlockCache& cache, const ExfatGeometry& g, const StreamPlace& place,
                               std::uint64_t max_bytes) {
  ClusterRuns runs;
  if (place.length_known && place.length > max_bytes) return Damage();
  // With the length unknown this is a ceiling, not a target.
  const std::uint64_t wanted = place.length_known ? ClustersFor(g, place.length) : ClustersFor(g, max_bytes);
  // Comes before the first cluster is checked, so an empty stream may carry any value there.
  if (place.length_known && wanted == 0) return runs;
  if (!g.IsDataCluster(place.first_cluster)) return Damage();
  if (place.no_fat_chain) {
    if (!place.length_known || !RunFits(g, place.first_cluster, place.length)) return Damage();
    runs.push_back(ClusterRun{place.first_cluster, static_cast<std::uint32_t>(wanted)});
    return runs;
  }
  std::uint32_t cluster = place.first_cluster;
  for (std::uint64_t taken = 0;;) {
    Append(runs, cluster);
    // A known length stops the walk at its last cluster, whose FAT entry is not read.
    if (++taken == wanted && place.length_known) return Distinct(runs) ? Result<ClusterRuns>(std::move(runs)) : Damage();
    MORVAL_TRY(next, FatEntry(cache, g, cluster));
    if (next == raw::kEndOfChain) {
      // A known length still wants clusters here, so the chain ended early.
      if (place.length_known || !Distinct(runs)) return Damage();
      return runs;
    }
    // Past `wanted` with the length unknown: longer than any directory may be, or a loop.
    if (taken == wanted || !g.IsDataCluster(next)) return Damage();
    cluster = next;
  }
}

}  // namespace morval::exfat
