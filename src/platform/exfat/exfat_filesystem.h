#pragma once
// What every part of a mounted exFAT volume shares: its medium (the partition's window),
// the block cache over it, the geometry of its boot region and the tables of its root.
#include <memory>
#include <optional>

#include "platform/disk/block_cache.h"
#include "platform/disk/block_device.h"
#include "platform/exfat/exfat_boot.h"
#include "platform/exfat/exfat_chain.h"
#include "platform/exfat/exfat_upcase.h"

namespace morval::exfat {

struct ExfatFileSystem {
  ExfatFileSystem(std::unique_ptr<disk::BlockDevice> medium, const BootRegion& boot)
      : device(std::move(medium)), cache(*device), geometry(boot.geometry), boot_region(boot) {}

  std::unique_ptr<disk::BlockDevice> device;
  disk::BlockCache cache;
  ExfatGeometry geometry;
  BootRegion boot_region;
  UpcaseTable upcase = UpcaseTable::Default();
  std::optional<StreamPlace> bitmap;  // the one in use, found in the root

  StreamPlace Root() const {
    StreamPlace root;
    root.first_cluster = geometry.root_cluster;
    root.length_known = false;
    return root;
  }
};

}  // namespace morval::exfat
