/*
 * Serves reads of a disk from kept windows and decides, miss by miss, whether fetching whole
 * windows is still worthwhile. Read looks for the windows its range touches; when one is absent,
 * WindowsPay picks between FetchMissing, which loads them, and a direct fetch into the caller's
 * buffer that leaves the windows as they were. The size of a fetch and the hits after it feed that
 * choice at the next miss, and Wrote patches the windows that are kept.
 */
#include "platform/disk/read_windows.h"

#include <algorithm>
#include <cstring>

namespace morval::disk {

ReadWindows::ReadWindows(std::uint64_t disk_size, std::size_t window_bytes, std::size_t kept, std::size_t pieces)
    : disk_size_(disk_size),
      window_bytes_(std::max<std::size_t>(window_bytes, 1)),
      pieces_(std::max<std::size_t>(pieces, 1)),
      kept_(std::max<std::size_t>(kept, 2)) {}

std::size_t ReadWindows::WindowLength(std::uint64_t index) const {
  const std::uint64_t start = WindowStart(index);
  return start >= disk_size_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(window_bytes_, disk_size_ - start));
}

// The windows of [first, last] that are not kept, fetched together; they are kept only
// once every byte of them has come. Those that leave lend their storage.
Status ReadWindows::FetchMissing(std::uint64_t first, std::uint64_t last, const Fetch& fetch) {
  coming_.clear();
  for (std::uint64_t w = first; w <= last; ++w)
    if (kept_.Find(w) == nullptr) coming_.emplace_back(w, std::vector<std::uint8_t>());
  if (coming_.empty()) return kOk;
  requests_.clear();
  for (auto& [index, bytes] : coming_) {
    bytes = kept_.TakeLeastRecentFor(coming_.size()).value_or(std::vector<std::uint8_t>());
    bytes.resize(WindowLength(index));
    // Rounded up, so a window takes at most pieces_ requests: 100 bytes in 8 pieces give seven
    // requests of 13 bytes and a last one of 9.
    const std::size_t piece = (bytes.size() + pieces_ - 1) / pieces_;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t length = std::min(piece, bytes.size() - at);
      requests_.push_back({WindowStart(index) + at, std::span<std::uint8_t>(bytes).subspan(at, length)});
    }
  }
  // Zeroed before the fetch: if it fails, WindowsPay has no bytes to judge and lets the next miss
  // try windows again.
  last_fetch_bytes_ = 0;
  hits_since_fetch_ = 0;
  MORVAL_TRY_STATUS(fetch(requests_));
  for (const auto& [index, bytes] : coming_) last_fetch_bytes_ += bytes.size();
  for (auto& [index, bytes] : coming_) kept_.Put(index, std::move(bytes));
  return kOk;
}

bool ReadWindows::AllKept(std::uint64_t first, std::uint64_t last) {
  for (std::uint64_t w = first; w <= last; ++w)
    if (kept_.Find(w) == nullptr) return false;
  return true;
}

// A fetch of 1 MiB is paid for by 16 hits of 64 KiB each. Only misses come here, so hits during a
// pause do not shorten it.
bool ReadWindows::WindowsPay() {
  if (pause_left_ > 0) {
    --pause_left_;
    return false;
  }
  if (last_fetch_bytes_ == 0) return true;  // the first fetch, or the first after a pause
  if (hits_since_fetch_ * kRoundTripBytes >= last_fetch_bytes_) {
    unpaid_ = 0;
    next_pause_ = kFirstPause;
    return true;
  }
  if (unpaid_ < kUnpaidBeforePause) ++unpaid_;
  if (unpaid_ < kUnpaidBeforePause) return true;
  // unpaid_ stays at its limit through the pause, so afterwards a single fetch that does not pay
  // starts the next one, 128 reads after 64, until a fetch pays and resets both.
  pause_left_ = next_pause_ - 1;  // this read is the pause's first
  next_pause_ = std::min(next_pause_ * 2, kLongestPause);
  last_fetch_bytes_ = 0;
  return false;
}

Status ReadWindows::Read(std::uint64_t offset, std::span<std::uint8_t> out, const Fetch& fetch) {
  if (out.empty()) return kOk;
  // The offset is checked first so that the subtraction cannot wrap. A range no longer than a
  // window touches two at most, which is why at least two are kept.
  if (offset > disk_size_ || out.size() > disk_size_ - offset || out.size() > window_bytes_)
    return DosError::kGeneralFailure;
  const std::uint64_t first = offset / window_bytes_;
  const std::uint64_t last = (offset + out.size() - 1) / window_bytes_;
  if (AllKept(first, last)) {
    ++hits_since_fetch_;
  } else if (!WindowsPay()) {
    const FetchPiece straight{offset, out};
    return fetch(std::span<const FetchPiece>(&straight, 1));
  } else {
    MORVAL_TRY_STATUS(FetchMissing(first, last, fetch));
  }
  // With windows of 100 bytes, 20 bytes at offset 90 take 90-99 from window 0 and 100-109 from
  // window 1, the latter landing at out + 10.
  for (std::uint64_t w = first; w <= last; ++w) {
    const std::vector<std::uint8_t>* bytes = kept_.Find(w);
    const std::uint64_t start = WindowStart(w);
    const std::uint64_t from = std::max(offset, start);
    const std::uint64_t to = std::min(offset + out.size(), start + (bytes != nullptr ? bytes->size() : 0));
    if (to <= from) return DosError::kGeneralFailure;  // cannot happen: fetched above
    std::memcpy(out.data() + (from - offset), bytes->data() + (from - start), to - from);
  }
  return kOk;
}

void ReadWindows::Wrote(std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (data.empty() || kept_.size() == 0) return;
  const std::uint64_t end = offset + data.size();
  for (std::uint64_t w = offset / window_bytes_; w <= (end - 1) / window_bytes_; ++w) {
    std::vector<std::uint8_t>* bytes = kept_.Find(w);
    if (bytes == nullptr) continue;
    const std::uint64_t start = WindowStart(w);
    const std::uint64_t from = std::max(offset, start);
    const std::uint64_t to = std::min(end, start + bytes->size());
    if (to > from) std::memcpy(bytes->data() + (from - start), data.data() + (from - offset), to - from);
  }
}

}  // namespace morval::disk
