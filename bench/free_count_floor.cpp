// The floor of the free-space count of a FAT32 image whose FSInfo does not know it: the
// first FAT read with plain 64 KB preads and its zero entries counted, nothing else.
// Prints the count, so that a bench can check it against MORVAL's.
// Usage: free_count_floor IMAGE
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::uint32_t Le(const std::uint8_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int fd = ::open(argv[1], O_RDONLY);
  std::uint8_t boot[512];
  if (fd < 0 || ::pread(fd, boot, 512, 0) != 512) return 1;
  const std::uint64_t bps = Le(boot + 11, 2), spc = boot[13], reserved = Le(boot + 14, 2), fats = boot[16];
  const std::uint64_t fat_sectors = Le(boot + 36, 4), total = Le(boot + 32, 4);
  if (bps == 0 || spc == 0) return 2;
  const std::uint64_t clusters = (total - reserved - fats * fat_sectors) / spc;
  const std::uint64_t entries = clusters + 2;  // entries 0 and 1 are no clusters
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::uint32_t> piece(kPiece / 4);
  std::uint64_t free = 0;
  for (std::uint64_t done = 0; done < entries;) {
    const std::uint64_t n = entries - done < piece.size() ? entries - done : piece.size();
    if (::pread(fd, piece.data(), n * 4, static_cast<off_t>(reserved * bps + done * 4)) != static_cast<ssize_t>(n * 4))
      return 1;
    for (std::uint64_t i = 0; i < n; ++i) free += (piece[i] & 0x0FFFFFFF) == 0;
    done += n;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(free));
  return 0;
}
