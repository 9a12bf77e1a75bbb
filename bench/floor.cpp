// The floor of the image find: reads the FAT and every directory cluster of a FAT32
// image (from page cache after the first run) and writes as many bytes as the report
// has, with no decoding and no formatting. Usage: floor IMAGE REPORT_BYTES >/dev/null
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

static std::uint32_t Le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = ::open(argv[1], O_RDONLY);
  std::uint8_t boot[512];
  if (fd < 0 || ::pread(fd, boot, 512, 0) != 512) return 1;
  const std::uint64_t bps = Le(boot + 11, 2), spc = boot[13], reserved = Le(boot + 14, 2), fats = boot[16];
  const std::uint64_t fat_bytes = Le(boot + 36, 4) * bps, cluster = bps * spc;
  const std::uint64_t data = (reserved + fats * Le(boot + 36, 4)) * bps;
  std::vector<std::uint32_t> fat(fat_bytes / 4);
  if (::pread(fd, fat.data(), fat_bytes, static_cast<off_t>(reserved * bps)) < 0) return 1;
  std::vector<std::uint32_t> dirs{Le(boot + 44, 4)};
  std::vector<std::uint8_t> buf(cluster);
  std::uint64_t read_bytes = fat_bytes;
  while (!dirs.empty()) {
    std::uint32_t c = dirs.back();
    dirs.pop_back();
    for (std::uint32_t steps = 0; c >= 2 && c < 0x0FFFFFF8 && c < fat.size() && steps < fat.size(); ++steps) {
      if (::pread(fd, buf.data(), cluster, static_cast<off_t>(data + (c - 2) * cluster)) < 0) return 1;
      read_bytes += cluster;
      for (std::uint64_t at = 0; at < cluster; at += 32) {
        const std::uint8_t* e = buf.data() + at;
        if (e[0] == 0) break;
        if (e[0] == 0xE5 || e[0] == '.' || (e[11] & 0x3F) == 0x0F || (e[11] & 0x10) == 0) continue;
        dirs.push_back(Le(e + 26, 2) | (Le(e + 20, 2) << 16));
      }
      c = fat[c] & 0x0FFFFFFF;
    }
  }
  std::vector<char> out(1 << 16, ' ');
  for (std::uint64_t left = std::strtoull(argv[2], nullptr, 10); left > 0;) {
    const std::size_t n = left < out.size() ? left : out.size();
    if (::write(1, out.data(), n) < 0) return 1;
    left -= n;
  }
  return read_bytes > 0 ? 0 : 1;
}
