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

// The data clusters among entries [first, first + count): [lo, hi), empty when none.
struct EntryRange {
  std::uint64_t lo, hi;
};
EntryRange DataEntries(std::uint64_t first, std::uint64_t count, std::uint64_t max_cluster) {
  const std::uint64_t lo = std::max<std::uint64_t>(first, 2);
  const std::uint64_t hi = std::min(first + count, max_cluster + 1);
  return {lo, std::max(lo, hi)};
}

std::uint32_t CountFree12(const std::uint8_t* bytes, std::uint64_t first, std::uint64_t count,
                          std::uint64_t max_cluster) {
  const EntryRange r = DataEntries(first, count, max_cluster);
  std::uint32_t free = 0;
  for (std::uint64_t e = r.lo; e < r.hi; ++e) {
    const std::uint64_t in_piece = e - first;  // `first` is even: a piece holds whole groups
    free += Decode12(bytes + in_piece / 2 * 3, static_cast<std::uint32_t>(in_piece % 2)) == 0 ? 1 : 0;
  }
  return free;
}

// One entry a group: a loop the compiler can widen, the whole FAT of a big volume
// passing through it once a mount.
template <std::uint32_t (*kDecode)(const std::uint8_t*, std::uint32_t), std::size_t kBytes>
std::uint32_t CountFreeWords(const std::uint8_t* bytes, std::uint64_t first, std::uint64_t count,
                             std::uint64_t max_cluster) {
  const EntryRange r = DataEntries(first, count, max_cluster);
  const std::uint8_t* p = bytes + (r.lo - first) * kBytes;
  std::uint32_t free = 0;
  for (std::uint64_t i = 0, n = r.hi - r.lo; i < n; ++i) free += kDecode(p + i * kBytes, 0) == 0 ? 1 : 0;
  return free;
}

constexpr FatEntryFormat kFormats[] = {
    {12, 2, 3, Decode12, 0xFF7, 0xFF8, false, CountFree12},
    {16, 1, 2, Decode16, 0xFFF7, 0xFFF8, false, CountFreeWords<Decode16, 2>},
    {32, 1, 4, Decode32, 0x0FFFFFF7, 0x0FFFFFF8, true, CountFreeWords<Decode32, 4>},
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
  // Read ahead within the FAT only: what follows it (the root, the data) is not the table's.
  Result<const std::uint8_t*> view =
      cache_.View(start, static_cast<std::size_t>(length), geometry_.fat_offset + geometry_.fat_bytes);
  if (!view.ok() || *view == nullptr) return nullptr;
  block_ = *view;
  block_start_ = start;
  block_end_ = start + length;
  block_loads_ = cache_.loads();
  return block_ + (at - block_start_);
}

// The entry of `cluster` when it lies in the FAT block viewed last and the cache has
// loaded nothing since, as it mostly does along a chain: no call and no read. FAT12's
// groups of two entries take the long way.
inline bool FatTable::EntryInViewedBlock(std::uint32_t cluster, std::uint32_t& value) const {
  if (format_.entries_per_group != 1 || block_ == nullptr || block_loads_ != cache_.loads()) return false;
  const std::uint64_t offset = std::uint64_t{cluster} * format_.group_bytes;
  const std::uint64_t at = geometry_.fat_offset + offset;
  if (offset + format_.group_bytes > geometry_.fat_bytes || at < block_start_ || at + format_.group_bytes > block_end_) {
    return false;
  }
  value = format_.decode(block_ + (at - block_start_), 0);
  return true;
}

Result<std::optional<std::uint32_t>> FatTable::Next(std::uint32_t cluster) {
  if (!geometry_.IsDataCluster(cluster)) return DosError::kGeneralFailure;
  std::uint32_t value = 0;
  if (!EntryInViewedBlock(cluster, value)) {
    MORVAL_TRY(read, Entry(cluster));
    value = read;
  }
  if (value >= format_.end_of_chain) return std::optional<std::uint32_t>();
  if (!geometry_.IsDataCluster(value)) return DosError::kGeneralFailure;  // free, reserved, bad or beyond
  return std::optional<std::uint32_t>(value);
}

// Appends `cluster` to the runs of the chain read so far, and keeps no more than `most`.
class FatTable::RunNotes {
 public:
  RunNotes(std::vector<ClusterRun>* runs, std::uint64_t most) : runs_(runs), most_(most) {
    if (runs_ != nullptr) runs_->clear();
  }
  void Note(std::uint32_t cluster) {
    if (runs_ == nullptr || noted_ >= most_) return;
    ++noted_;
    if (!runs_->empty() && runs_->back().first + runs_->back().count == cluster) {
      ++runs_->back().count;
    } else {
      runs_->push_back(ClusterRun{cluster, 1});
    }
  }
  // Only the first `clusters` were vouched for: a chain that loops back has run on past them.
  ChainSurvey Keep(ChainSurvey survey) {
    if (runs_ == nullptr) return survey;
    std::uint64_t left = survey.clusters;
    std::size_t kept = 0;
    for (; kept < runs_->size() && left > 0; ++kept) {
      ClusterRun& run = (*runs_)[kept];
      run.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(run.count, left));
      left -= run.count;
    }
    runs_->resize(kept);
    return survey;
  }

 private:
  std::vector<ClusterRun>* runs_;
  std::uint64_t most_;
  std::uint64_t noted_ = 0;
};

// Brent's cycle finding: constant memory, and a loop is found within a few rounds of
// its length, so a looping chain never runs on until the cluster count is exhausted.
ChainSurvey FatTable::Survey(std::uint32_t first, std::uint64_t max_clusters, std::vector<ClusterRun>* runs) {
  RunNotes notes(runs, max_clusters);
  return notes.Keep(SurveyNoting(first, max_clusters, notes));
}

ChainSurvey FatTable::SurveyNoting(std::uint32_t first, std::uint64_t max_clusters, RunNotes& notes) {
  if (!geometry_.IsDataCluster(first)) return {0, DosError::kGeneralFailure};
  notes.Note(first);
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
    notes.Note(hare);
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
  const std::uint64_t entries = static_cast<std::uint64_t>(geometry_.MaxCluster()) + 1;
  const std::uint64_t groups = (entries + format_.entries_per_group - 1) / format_.entries_per_group;
  const std::uint64_t bytes = std::min(groups * format_.group_bytes, geometry_.fat_bytes);
  std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(bytes, kCountPieceBytes)));
  std::uint32_t free = 0;
  for (std::uint64_t done = 0; done < bytes; done += piece.size()) {
    const auto len = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), bytes - done));
    MORVAL_TRY_STATUS(cache_.device().Read(geometry_.fat_offset + done, std::span(piece.data(), len)));
    const std::uint64_t first_entry = done / format_.group_bytes * format_.entries_per_group;
    const std::uint64_t count = len / format_.group_bytes * format_.entries_per_group;
    free += format_.count_free(piece.data(), first_entry, count, geometry_.MaxCluster());
  }
  return free;
}

}  // namespace morval::fat
