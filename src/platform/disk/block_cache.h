#pragma once
// Reads of an image volume go through a small cache of 4 KB blocks, so that a directory scan
// or a chain walk is a few sequential reads of the medium and not one call per entry.
// Writes go through to the device and update the blocks kept.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/disk/block_device.h"
#include "platform/dos/lru_map.h"

namespace morval::disk {

class BlockCache {
 public:
  static constexpr std::uint64_t kBlockBytes = 4096;
  static constexpr std::size_t kBlocksKept = 256;  // 1 MB

  explicit BlockCache(BlockDevice& device) : device_(device), blocks_(kBlocksKept) {}

  Status Read(std::uint64_t offset, std::span<std::uint8_t> out);
  // The bytes [offset, offset + length) where the cache holds them, for a range inside
  // one block; null for one that is not (Read it). A block missing is read with the
  // blocks after it that are missing too, as a scan will want them next, up to 64 KB; a
  // caller that knows where its bytes end (a directory's run of clusters, which the
  // clusters of other files follow) says so by `ahead_end`, and no block past the one
  // holding byte ahead_end - 1 is read. The view is valid until the cache loads again:
  // loads() tells.
  Result<const std::uint8_t*> View(std::uint64_t offset, std::size_t length,
                                   std::uint64_t ahead_end = ~std::uint64_t{0});
  std::uint64_t loads() const { return loads_; }
  Status Write(std::uint64_t offset, std::span<const std::uint8_t> data);
  BlockDevice& device() { return device_; }
  // Every kept block dropped: the medium was changed behind the cache. Views taken
  // before are no longer valid, as after a load.
  void Clear() {
    blocks_.Clear();
    ++loads_;
  }

 private:
  Status LoadRun(std::uint64_t first_block, std::uint64_t count);

  BlockDevice& device_;
  std::uint64_t loads_ = 0;
  LruMap<std::uint64_t, std::vector<std::uint8_t>> blocks_;
  // The blocks of a load and where the device read puts their bytes, kept for their storage.
  std::vector<std::vector<std::uint8_t>> run_;
  std::vector<std::span<std::uint8_t>> parts_;
};

}  // namespace morval::disk
