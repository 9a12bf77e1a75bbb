#pragma once
// The allocation bitmap: one bit a cluster, from cluster 2, set when the cluster is in
// use. Free space is counted from it. A bitmap that is too short for the heap, or that
// calls its own clusters free, lies and is damage.
#include <cstdint>

#include "platform/disk/block_cache.h"
#include "platform/dos/status.h"
#include "platform/exfat/exfat_boot.h"
#include "platform/exfat/exfat_chain.h"

namespace morval::exfat {

Result<std::uint32_t> CountFreeClusters(disk::BlockCache& cache, const ExfatGeometry& g, const StreamPlace& bitmap);

}  // namespace morval::exfat
