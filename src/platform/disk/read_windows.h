#pragma once
// Reads of a disk whose every request is a round trip to a server (an NBD disk), served
// from a few kept windows: aligned runs of the disk fetched whole. A walk that reads a few
// KB here and a few KB further on asks the server once a window, not once a read, where
// the extra bytes of a request cost next to nothing beside its round trip.
//
// A window pays only when reads that follow find their bytes in it: a request saved is
// worth about kRoundTripBytes of transfer. Where windows stop paying (directories far
// apart, each between files' data) reads go straight to the disk for a while, a while
// twice as long each time a window tried again does not pay either.
//
// The windows hold the disk's bytes as this program last saw them: writes it makes are
// copied into every window they overlap, and whoever can tell that the disk may have
// changed otherwise (a new connection) forgets them all. A fetch that fails keeps nothing.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/disk/block_device.h"
#include "platform/dos/lru_map.h"

namespace morval::disk {

// Bytes at an offset, to be fetched into `out`.
struct FetchPiece {
  std::uint64_t offset = 0;
  std::span<std::uint8_t> out;
};

class ReadWindows {
 public:
  // Fills every piece, its requests in flight at once, or fails with the status to answer.
  using Fetch = std::function<Status(std::span<const FetchPiece>)>;

  // Windows of `window_bytes` (the last one clipped at `disk_size`), `kept` of them (at
  // least 2: a read may straddle two), each fetched in `pieces` requests in flight at once.
  ReadWindows(std::uint64_t disk_size, std::size_t window_bytes, std::size_t kept, std::size_t pieces);

  std::size_t window_bytes() const { return window_bytes_; }
  // [offset, offset + out.size()) from the windows, the missing ones fetched first. The
  // range lies inside the disk and is no longer than a window.
  Status Read(std::uint64_t offset, std::span<std::uint8_t> out, const Fetch& fetch);
  // Bytes the disk now holds at `offset`, copied into the windows kept there.
  void Wrote(std::uint64_t offset, std::span<const std::uint8_t> data);
  void Forget() { kept_.Clear(); }
  std::size_t kept() const { return kept_.size(); }

  // What a request costs beside its bytes, in bytes a fetch moves in that time (qemu-nbd
  // answers a request in 80-200 us and moves 1-1.5 GB/s).
  static constexpr std::uint64_t kRoundTripBytes = 64u << 10;
  static constexpr int kUnpaidBeforePause = 4;
  static constexpr std::uint64_t kFirstPause = 64;  // reads
  static constexpr std::uint64_t kLongestPause = 4096;

 private:
  std::uint64_t WindowStart(std::uint64_t index) const { return index * window_bytes_; }
  std::size_t WindowLength(std::uint64_t index) const;
  Status FetchMissing(std::uint64_t first, std::uint64_t last, const Fetch& fetch);
  bool AllKept(std::uint64_t first, std::uint64_t last);
  // At a miss: whether the windows fetched last paid for themselves; false when reads
  // go straight to the disk for now.
  bool WindowsPay();

  std::uint64_t disk_size_;
  std::size_t window_bytes_;
  std::size_t pieces_;
  LruMap<std::uint64_t, std::vector<std::uint8_t>> kept_;
  std::uint64_t last_fetch_bytes_ = 0;  // 0: nothing fetched since the last pause
  std::uint64_t hits_since_fetch_ = 0;
  int unpaid_ = 0;
  std::uint64_t pause_left_ = 0;
  std::uint64_t next_pause_ = kFirstPause;
  // Windows being fetched, and the requests of the fetch, kept for their storage.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> coming_;
  std::vector<FetchPiece> requests_;
};

}  // namespace morval::disk
