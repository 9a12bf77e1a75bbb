// The floor of the exFAT image find: reads the bytes a walk of an exFAT image cannot do
// without (each directory's clusters, one pread a run of consecutive clusters, never the
// files' clusters between its runs; a NoFatChain directory is one run, a chained one is
// followed through the FAT in aligned windows of 64 KB, 16 kept), from page cache after
// the first run, and writes as many bytes as the report has, with no checking, no
// decoding and no formatting. Prints to standard error the bytes read and the
// directories found.
// Usage: exfat_find_floor IMAGE REPORT_BYTES >/dev/null
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::uint64_t Le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

constexpr std::uint64_t kWindowBytes = 64 * 1024;
constexpr std::size_t kWindowsKept = 16;

struct Window {
  std::uint64_t number = ~std::uint64_t{0};
  std::uint64_t used = 0;
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kWindowBytes);
};

// The FAT's bytes at `offset`, read with their window when it is not kept.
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

struct Dir {
  std::uint32_t first;
  std::uint64_t length;  // 0: the root, whose chain alone says its length
  bool no_fat_chain;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = ::open(argv[1], O_RDONLY);
  std::uint8_t boot[512];
  if (fd < 0 || ::pread(fd, boot, 512, 0) != 512) return 1;
  const std::uint64_t sector = std::uint64_t{1} << boot[108];
  const std::uint64_t cluster = sector << boot[109];
  const std::uint64_t fat_at = Le(boot + 80, 4) * sector, heap = Le(boot + 88, 4) * sector;
  const std::uint64_t clusters = Le(boot + 92, 4);
  std::vector<Window> windows(kWindowsKept);
  std::vector<Dir> dirs{{static_cast<std::uint32_t>(Le(boot + 96, 4)), 0, false}};
  std::uint64_t read_bytes = 0, directories = 0;
  std::vector<Dir> children;
  std::vector<std::uint32_t> chain;
  std::vector<std::uint8_t> run_bytes;
  while (!dirs.empty()) {
    const Dir d = dirs.back();
    dirs.pop_back();
    ++directories;
    children.clear();
    chain.clear();
    const std::uint64_t wanted = d.length == 0 ? clusters : (d.length + cluster - 1) / cluster;
    if (d.no_fat_chain) {
      for (std::uint64_t i = 0; i < wanted; ++i) chain.push_back(static_cast<std::uint32_t>(d.first + i));
    } else {
      for (std::uint32_t c = d.first; c >= 2 && c <= clusters + 1 && chain.size() < wanted;) {
        chain.push_back(c);
        const std::uint8_t* link = Bytes(fd, windows, fat_at + std::uint64_t{c} * 4, read_bytes);
        if (link == nullptr) return 1;
        c = static_cast<std::uint32_t>(Le(link, 4));
      }
    }
    bool ended = false;
    for (std::size_t first = 0; first < chain.size() && !ended;) {
      std::size_t last = first;
      while (last + 1 < chain.size() && chain[last + 1] == chain[last] + 1) ++last;
      const std::uint64_t bytes = (last - first + 1) * cluster;
      run_bytes.resize(bytes);
      if (::pread(fd, run_bytes.data(), bytes, static_cast<off_t>(heap + (chain[first] - 2) * cluster)) !=
          static_cast<ssize_t>(bytes))
        return 1;
      read_bytes += bytes;
      for (std::uint64_t at = 0; at + 64 <= bytes; at += 32) {
        const std::uint8_t* e = run_bytes.data() + at;
        if (e[0] == 0) {
          ended = true;
          break;
        }
        // A file entry of a directory, and its stream extension after it.
        if (e[0] != 0x85 || (e[4] & 0x10) == 0 || e[32] != 0xC0) continue;
        children.push_back({static_cast<std::uint32_t>(Le(e + 32 + 20, 4)), Le(e + 32 + 24, 8), (e[33] & 2) != 0});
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
