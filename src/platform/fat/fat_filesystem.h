#pragma once
// One mounted FAT file system: the medium, its geometry, the block cache over it and
// the FAT. Directory readers share it with the volume, so a reader stays valid however
// long the layer above keeps it.
#include <memory>

#include "platform/disk/block_device.h"
#include "platform/disk/block_cache.h"
#include "platform/fat/fat_boot.h"
#include "platform/fat/fat_table.h"

namespace morval::fat {

struct FatFileSystem {
  FatFileSystem(std::unique_ptr<disk::BlockDevice> medium, const FatGeometry& layout)
      : device(std::move(medium)), geometry(layout), cache(*device), table(cache, geometry) {}
  FatFileSystem(const FatFileSystem&) = delete;
  FatFileSystem& operator=(const FatFileSystem&) = delete;

  std::unique_ptr<disk::BlockDevice> device;
  FatGeometry geometry;
  disk::BlockCache cache;
  FatTable table;
};

}  // namespace morval::fat
