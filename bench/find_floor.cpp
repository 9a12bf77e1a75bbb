// The floor of the image find: reads the bytes a walk of a FAT32 image cannot do without
// (each directory's clusters up to its end mark, and the FAT where the directories'
// chains lead, not the whole FAT), from page cache after the first run, and writes as
// many bytes as the report has, with no decoding and no formatting. A directory is read
// one run of consecutive clusters at a time (one pread a run, never the files' clusters
// between its runs); the FAT in aligned windows of 64 KB, 16 kept, since the links of
// one directory's chain sit side by side. Prints to standard error the bytes read and
// the directories found.
// Usage: find_floor IMAGE REPORT_BYTES >/dev/null
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

static std::uint32_t Le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

namespace {

constexpr std::uint64_t kWindowBytes = 64 * 1024;
constexpr std::size_t kWindowsKept = 16;

struct Window {
  std::uint64_t number = ~std::uint64_t{0};
  std::uint64_t used = 0;  // when it was last looked at
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kWindowBytes);
};

// The FAT's bytes at `offset` (a link does not cross a window), read with their window
// when it is not kept; the window looked at longest ago makes room.
const std::uint8_t* Bytes(int fd, std::vector<Window>& windows, std::uint64_t offset, std::uint64_t& read_bytes) {
  static std::uint64_t clock = 0;
  const std::uint64_t number = offset / kWindowBytes;
  Window* w = &windows[0];
  for (Window& candidate : windows) {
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
  w->used = ++clock;
  return w->bytes.data() + (offset - number * kWindowBytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = ::open(argv[1], O_RDONLY);
  std::uint8_t boot[512];
  if (fd < 0 || ::pread(fd, boot, 512, 0) != 512) return 1;
  const std::uint64_t bps = Le(boot + 11, 2), spc = boot[13], reserved = Le(boot + 14, 2), fats = boot[16];
  const std::uint64_t fat_bytes = Le(boot + 36, 4) * bps, cluster = bps * spc;
  const std::uint64_t data = (reserved + fats * Le(boot + 36, 4)) * bps;
  if (cluster == 0) return 2;
  const std::uint64_t fat_entries = fat_bytes / 4, fat_at = reserved * bps;
  std::vector<Window> windows(kWindowsKept);
  std::vector<std::uint32_t> dirs{Le(boot + 44, 4)};
  std::uint64_t read_bytes = 0, directories = 0;
  std::vector<std::uint32_t> children, chain;
  std::vector<std::uint8_t> run_bytes;
  while (!dirs.empty()) {
    std::uint32_t c = dirs.back();
    dirs.pop_back();
    ++directories;
    children.clear();
    chain.clear();
    for (std::uint32_t steps = 0; c >= 2 && c < 0x0FFFFFF8 && c < fat_entries && steps < fat_entries; ++steps) {
      chain.push_back(c);
      const std::uint8_t* link = Bytes(fd, windows, fat_at + std::uint64_t{c} * 4, read_bytes);
      if (link == nullptr) return 1;
      c = Le(link, 4) & 0x0FFFFFFF;
    }
    bool ended = false;
    for (std::size_t first = 0; first < chain.size() && !ended;) {
      std::size_t last = first;
      while (last + 1 < chain.size() && chain[last + 1] == chain[last] + 1) ++last;
      const std::uint64_t bytes = (last - first + 1) * cluster;
      run_bytes.resize(bytes);
      if (::pread(fd, run_bytes.data(), bytes, static_cast<off_t>(data + (chain[first] - 2) * cluster)) !=
          static_cast<ssize_t>(bytes))
        return 1;
      read_bytes += bytes;
      for (std::uint64_t at = 0; at < bytes; at += 32) {
        const std::uint8_t* e = run_bytes.data() + at;
        if (e[0] == 0) {
          ended = true;
          break;
        }
        if (e[0] == 0xE5 || e[0] == '.' || (e[11] & 0x3F) == 0x0F || (e[11] & 0x10) == 0) continue;
        children.push_back(Le(e + 26, 2) | (Le(e + 20, 2) << 16));
      }
      first = last + 1;
    }
    dirs.insert(dirs.end(), children.rbegin(), children.rend());  // the first found is walked first
  }
  std::vector<char> out(1 << 16, ' ');
  for (std::uint64_t left = std::strtoull(argv[2], nullptr, 10); left > 0;) {
    const std::size_t n = left < out.size() ? left : out.size();
    if (::write(1, out.data(), n) < 0) return 1;
    left -= n;
  }
  std::fprintf(stderr, "read %llu bytes, %llu directories\n", static_cast<unsigned long long>(read_bytes),
               static_cast<unsigned long long>(directories));
  return read_bytes > 0 ? 0 : 1;
}
