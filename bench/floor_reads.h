#pragma once
// What the two floors of the image find (find_floor, exfat_find_floor) share: the FAT
// read in aligned windows of 64 KB with 16 kept (the links of one directory's chain sit
// side by side), a directory's chain read one run of consecutive clusters at a time (one
// pread a run, never the files' clusters between its runs), and the report's bytes
// written with no formatting.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace floor_reads {

inline std::uint64_t Le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

class FatWindows {
 public:
  // The FAT's bytes at `offset` (a link does not cross a window), read with their window
  // when it is not kept; the window looked at longest ago makes room. Null when the read fails.
  const std::uint8_t* Bytes(int fd, std::uint64_t offset, std::uint64_t& read_bytes) {
    const std::uint64_t number = offset / kWindowBytes;
    Window* w = &windows_[0];
    for (Window& candidate : windows_) {
      if (candidate.number == number) {
        w = &candidate;
        break;
      }
      if (candidate.used < w->used) w = &candidate;
    }
    if (w->number != number) {
      if (::pread(fd, w->bytes.data(), kWindowBytes, static_cast<off_t>(number * kWindowBytes)) < 0) return nullptr;
      w->number = number;
      read_bytes += kWindowBytes;
    }
    w->used = ++clock_;
    return w->bytes.data() + (offset - number * kWindowBytes);
  }

 private:
  static constexpr std::uint64_t kWindowBytes = 64 * 1024;
  struct Window {
    std::uint64_t number = ~std::uint64_t{0};
    std::uint64_t used = 0;  // when it was last looked at
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kWindowBytes);
  };
  std::vector<Window> windows_ = std::vector<Window>(16);
  std::uint64_t clock_ = 0;
};

// The clusters of `chain`, read a run at a time into `run_bytes` from `heap` (where
// cluster 2 begins); `records(bytes, n)` looks at each run and answers false at the end
// mark. False when a read fails.
template <typename Records>
bool ReadRuns(int fd, const std::vector<std::uint32_t>& chain, std::uint64_t heap, std::uint64_t cluster,
              std::vector<std::uint8_t>& run_bytes, std::uint64_t& read_bytes, Records records) {
  for (std::size_t first = 0; first < chain.size();) {
    std::size_t last = first;
    while (last + 1 < chain.size() && chain[last + 1] == chain[last] + 1) ++last;
    const std::uint64_t bytes = (last - first + 1) * cluster;
    run_bytes.resize(bytes);
    if (::pread(fd, run_bytes.data(), bytes, static_cast<off_t>(heap + (chain[first] - 2) * cluster)) !=
        static_cast<ssize_t>(bytes))
      return false;
    read_bytes += bytes;
    if (!records(run_bytes.data(), bytes)) return true;
    first = last + 1;
  }
  return true;
}

// As many bytes as the report has (`report_bytes`, the command line's), then the figures
// on standard error; the program's exit status.
inline int WriteReport(const char* report_bytes, std::uint64_t read_bytes, std::uint64_t directories) {
  std::vector<char> out(1 << 16, ' ');
  for (std::uint64_t left = std::strtoull(report_bytes, nullptr, 10); left > 0;) {
    const std::size_t n = left < out.size() ? left : out.size();
    if (::write(1, out.data(), n) < 0) return 1;
    left -= n;
  }
  std::fprintf(stderr, "read %llu bytes, %llu directories\n", static_cast<unsigned long long>(read_bytes),
               static_cast<unsigned long long>(directories));
  return read_bytes > 0 ? 0 : 1;
}

}  // namespace floor_reads
