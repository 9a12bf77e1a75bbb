/*
 * Serves device reads from kept blocks and keeps those blocks in step with writes. Read and View
 * look a block up first and hand runs of missing ones to LoadRun, which fills them with one device
 * read; Read then copies the bytes out, while View points into the block itself. Write goes to the
 * device first and then patches the blocks already kept. A load may reuse a leaving block's
 * storage, so it raises loads_ to mark earlier views as stale.
 */
#include "platform/disk/block_cache.h"

#include <algorithm>
#include <cstring>

namespace morval::disk {

// Reads blocks [first_block, first_block + count) with one device read, straight into
// their storage; the blocks that leave the cache lend theirs, so a long scan allocates
// nothing.
Status BlockCache::LoadRun(std::uint64_t first_block, std::uint64_t count) {
  const std::uint64_t size = device_.Size();
  run_.clear();
  parts_.clear();
  // Views into the blocks that leave are no longer valid from here on, however the read ends.
  ++loads_;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t start = (first_block + i) * kBlockBytes;
    if (start >= size) return DosError::kGeneralFailure;
    std::vector<std::uint8_t> block = blocks_.TakeLeastRecentFor(count).value_or(std::vector<std::uint8_t>());
    // The last block may be short: on a device of 10000 bytes, block 2 starts at 8192 and holds
    // 1808.
    block.resize(std::min(kBlockBytes, size - start));
    run_.push_back(std::move(block));
  }
  for (std::vector<std::uint8_t>& block : run_) parts_.emplace_back(block);
  // Nothing of the run enters the cache until the read succeeds, so a failed one leaves no
  // half-filled block to be found.
  MORVAL_TRY_STATUS(device_.ReadParts(first_block * kBlockBytes, parts_));
  for (std::uint64_t i = 0; i < count; ++i) blocks_.Put(first_block + i, std::move(run_[i]));
  return kOk;
}

Status BlockCache::Read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (out.empty()) return kOk;
  std::uint64_t size = device_.Size();
  if (offset > size || out.size() > size - offset) return DosError::kGeneralFailure;
  std::uint64_t first = offset / kBlockBytes;
  std::uint64_t last = (offset + out.size() - 1) / kBlockBytes;
  // A request larger than the cache is read straight from the device.
  if (last - first + 1 > kBlocksKept / 2) return device_.Read(offset, out);
  for (std::uint64_t b = first; b <= last;) {
    if (blocks_.Find(b) != nullptr) {
      ++b;
      continue;
    }
    std::uint64_t run_end = b + 1;
    while (run_end <= last && blocks_.Find(run_end) == nullptr) ++run_end;
    MORVAL_TRY_STATUS(LoadRun(b, run_end - b));
    b = run_end;
  }
  for (std::uint64_t b = first; b <= last; ++b) {
    const std::vector<std::uint8_t>* block = blocks_.Find(b);
    if (block == nullptr) return DosError::kGeneralFailure;  // cannot happen: loaded above
    std::uint64_t block_start = b * kBlockBytes;
    // Clips the request to this block: for 200 bytes at offset 4000, block 0 gives 96 and block 1
    // the other 104, placed at out + 96.
    std::uint64_t from = std::max(offset, block_start);
    std::uint64_t to = std::min(offset + out.size(), block_start + block->size());
    if (to <= from) return DosError::kGeneralFailure;
    std::memcpy(out.data() + (from - offset), block->data() + (from - block_start), to - from);
  }
  return kOk;
}

namespace {
constexpr std::uint64_t kReadAheadBlocks = 16;
}  // namespace

Result<const std::uint8_t*> BlockCache::View(std::uint64_t offset, std::size_t length, std::uint64_t ahead_end) {
  const std::uint64_t size = device_.Size();
  if (offset > size || length > size - offset) return DosError::kGeneralFailure;
  const std::uint64_t b = offset / kBlockBytes;
  if (length == 0 || (offset + length - 1) / kBlockBytes != b) return static_cast<const std::uint8_t*>(nullptr);
  const std::vector<std::uint8_t>* block = blocks_.Find(b);
  if (block == nullptr) {
    // ahead_end is exclusive, so 8192 stops after block 1; one that does not pass the range itself
    // asks for no read-ahead.
    const std::uint64_t blocks_wanted = ahead_end > offset + length ? (ahead_end - 1) / kBlockBytes + 1 : b + 1;
    const std::uint64_t run_limit = std::min({(size + kBlockBytes - 1) / kBlockBytes, blocks_wanted, b + kReadAheadBlocks});
    std::uint64_t run_end = b + 1;
    while (run_end < run_limit && blocks_.Find(run_end) == nullptr) ++run_end;
    MORVAL_TRY_STATUS(LoadRun(b, run_end - b));
    block = blocks_.Find(b);
  }
  const std::uint64_t from = offset - b * kBlockBytes;
  if (block == nullptr || from + length > block->size()) return DosError::kGeneralFailure;
  return block->data() + from;
}

Status BlockCache::Write(std::uint64_t offset, std::span<const std::uint8_t> data) {
  MORVAL_TRY_STATUS(device_.Write(offset, data));
  // Without this return, an empty write at offset 0 would wrap the end below zero and send the
  // loop over a huge range.
  if (data.empty()) return kOk;
  for (std::uint64_t b = offset / kBlockBytes; b <= (offset + data.size() - 1) / kBlockBytes; ++b) {
    // A write loads nothing and patches in place, so loads_ stays as it is and valid views show
    // the new bytes.
    std::vector<std::uint8_t>* block = blocks_.Find(b);
    if (block == nullptr) continue;
    std::uint64_t block_start = b * kBlockBytes;
    std::uint64_t from = std::max(offset, block_start);
    std::uint64_t to = std::min(offset + data.size(), block_start + block->size());
    if (to > from) std::memcpy(block->data() + (from - block_start), data.data() + (from - offset), to - from);
  }
  return kOk;
}

}  // namespace morval::disk
