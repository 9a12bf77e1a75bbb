#include "platform/fat/fat_table.h"

#include <algorithm>
#include <vector>

#include "platform/dos/le_bytes.h"

namespace morval::fat {
namespace {

std::uint32_t Decode12(const std::uint8_t* g, std::uint32_t i) {
  return i == 0 ? static_cast<std::uint32_t>(g[0] | ((g[1] & 0x0F) << 8))
                : static_cast<std::uint32_t>((g[1] >> 4) | (g[2] << 4));
}
std::uint32_t Decode16(const std::uint8_t* g, std::uint32_t) { return Le16(g); }
std::uint32_t Decode32(const std::uint8_t* g, std::uint32_t) { return Le32(g) & 0x0FFFFFFF; }

constexpr FatEntryFormat kFormats[] = {
    {12, 2, 3, Decode12, 0xFF7, 0xFF8, false},
    {16, 1, 2, Decode16, 0xFFF7, 0xFFF8, false},
    {32, 1, 4, Decode32, 0x0FFFFFF7, 0x0FFFFFF8, true},
};

// Whole groups of every width: a multiple of 3 and of 4 bytes.
constexpr std::uint64_t kCountPieceBytes = 3 * 4 * 16384;

}  // namespace

const FatEntryFormat& FormatForBits(int bits) {
  for (const FatEntryFormat& f : kFormats)
    if (f.bits == bits) return f;
  return kFormats[2];
}

Result<std::uint32_t> FatTable::Entry(std::uint32_t cluster) {
  std::uint32_t group = cluster / format_.entries_per_group;
  std::uint64_t offset = static_cast<std::uint64_t>(group) * format_.group_bytes;
  if (offset + format_.group_bytes > geometry_.fat_bytes) return DosError::kGeneralFailure;
  const std::uint64_t at = geometry_.fat_offset + offset;
  if (const std::uint8_t* g = GroupInViewedBlock(at)) return format_.decode(g, cluster % format_.entries_per_group);
  std::uint8_t bytes[4] = {};
  MORVAL_TRY_STATUS(cache_.Read(at, std::span(bytes, format_.group_bytes)));
  return format_.decode(bytes, cluster % format_.entries_per_group);
}

// The group of bytes at `at` where the cache holds it: in the block viewed last while the
// cache has loaded nothing since (a chain is mostly followed within one block), else in
// its block viewed now. Null for a group that spans two blocks (FAT12) or a failed view:
// the caller reads it.
const std::uint8_t* FatTable::GroupInViewedBlock(std::uint64_t at) {
  const std::uint64_t end = at + format_.group_bytes;
  if (block_ != nullptr && block_loads_ == cache_.loads() && at >= block_start_ && end <= block_end_) {
    return block_ + (at - block_start_);
  }
  block_ = nullptr;
  const std::uint64_t start = at / disk::BlockCache::kBlockBytes * disk::BlockCache::kBlockBytes;
  const std::uint64_t length = std::min(disk::BlockCache::kBlockBytes, cache_.device().Size() - start);
  if (end > start + length) return nullptr;
  Result<const std::uint8_t*> view = cache_.View(start, static_cast<std::size_t>(length));
  if (!view.ok() || *view == nullptr) return nullptr;
  block_ = *view;
  block_start_ = start;
  block_end_ = start + length;
  block_loads_ = cache_.loads();
  return block_ + (at - block_start_);
}

Result<std::optional<std::uint32_t>> FatTable::Next(std::uint32_t cluster) {
  if (!geometry_.IsDataCluster(cluster)) return DosError::kGeneralFailure;
  MORVAL_TRY(value, Entry(cluster));
  if (value >= format_.end_of_chain) return std::optional<std::uint32_t>();
  if (!geometry_.IsDataCluster(value)) return DosError::kGeneralFailure;  // free, reserved, bad or beyond
  return std::optional<std::uint32_t>(value);
}

// Brent's cycle finding: constant memory, and a loop is found within a few rounds of
// its length, so a looping chain never runs on until the cluster count is exhausted.
ChainSurvey FatTable::Survey(std::uint32_t first, std::uint64_t max_clusters) {
  if (!geometry_.IsDataCluster(first)) return {0, DosError::kGeneralFailure};
  // The cap only says how much of the chain may be read; the test for a loop runs to its
  // end, so that no more clusters are claimed than are distinct. Brent's test ends
  // within twice the number of distinct clusters, which the cluster count bounds.
  const std::uint64_t bound = 2 * (static_cast<std::uint64_t>(geometry_.MaxCluster()) + 2);
  const auto capped = [max_clusters](std::uint64_t distinct, Status end) {
    if (distinct > max_clusters) return ChainSurvey{static_cast<std::uint32_t>(max_clusters), DosError::kGeneralFailure};
    return ChainSurvey{static_cast<std::uint32_t>(distinct), end};
  };
  std::uint32_t tortoise = first;
  std::uint32_t hare = first;
  std::uint64_t power = 1, length = 0, visited = 1;
  for (;;) {
    Result<std::optional<std::uint32_t>> next = Next(hare);
    if (!next.ok()) return capped(visited, next.status());
    if (!next->has_value()) return capped(visited, kOk);
    hare = **next;
    ++length;
    if (hare == tortoise) break;
    if (++visited > bound) return capped(visited, DosError::kGeneralFailure);
    if (length == power) {
      tortoise = hare;
      power *= 2;
      length = 0;
    }
  }
  // A loop of `length` clusters: the distinct ones are those before it plus the loop.
  // These links were all read once already.
  auto step = [this](std::uint32_t& c) {
    Result<std::optional<std::uint32_t>> next = Next(c);
    if (!next.ok() || !next->has_value()) return false;
    c = **next;
    return true;
  };
  std::uint32_t a = first, b = first;
  for (std::uint64_t i = 0; i < length; ++i)
    if (!step(b)) return capped(std::min(visited, length), DosError::kGeneralFailure);
  std::uint64_t lead = 0;
  while (a != b) {
    if (!step(a) || !step(b)) return capped(std::min(visited, lead + length), DosError::kGeneralFailure);
    ++lead;
  }
  return capped(lead + length, DosError::kGeneralFailure);
}

Result<std::uint32_t> FatTable::CountFree() {
  std::uint64_t entries = static_cast<std::uint64_t>(geometry_.MaxCluster()) + 1;
  std::uint64_t groups = (entries + format_.entries_per_group - 1) / format_.entries_per_group;
  std::uint64_t bytes = std::min(groups * format_.group_bytes, geometry_.fat_bytes);
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(bytes, kCountPieceBytes)));
  std::uint32_t free = 0;
  for (std::uint64_t done = 0; done < bytes; done += piece.size()) {
    std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), bytes - done));
    MORVAL_TRY_STATUS(cache_.device().Read(geometry_.fat_offset + done, std::span(piece.data(), len)));
    std::uint64_t first_entry = done / format_.group_bytes * format_.entries_per_group;
    for (std::size_t g = 0; g + format_.group_bytes <= len; g += format_.group_bytes) {
      for (std::uint32_t i = 0; i < format_.entries_per_group; ++i) {
        std::uint64_t cluster = first_entry + g / format_.group_bytes * format_.entries_per_group + i;
        if (cluster >= 2 && cluster <= geometry_.MaxCluster() && format_.decode(piece.data() + g, i) == 0) ++free;
      }
    }
  }
  return free;
}

}  // namespace morval::fat
