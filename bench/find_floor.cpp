// The floor of the image find: reads the bytes a walk of a FAT32 image cannot do without
// (each directory's clusters up to its end mark, and the FAT where the directories'
// chains lead, not the whole FAT), from page cache after the first run, and writes as
// many bytes as the report has, with no decoding and no formatting. A directory is read
// one run of consecutive clusters at a time (one pread a run, never the files' clusters
// between its runs); the FAT in aligned windows of 64 KB, 16 kept, since the links of
// one directory's chain sit side by side. Prints to standard error the bytes read and
// the directories found.
// Usage: find_floor IMAGE REPORT_BYTES >/dev/null
#include <cstdint>
#include <vector>

#include "floor_reads.h"

using namespace floor_reads;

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
  FatWindows windows;
  std::vector<std::uint32_t> dirs{static_cast<std::uint32_t>(Le(boot + 44, 4))};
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
      const std::uint8_t* link = windows.Bytes(fd, fat_at + std::uint64_t{c} * 4, read_bytes);
      if (link == nullptr) return 1;
      c = static_cast<std::uint32_t>(Le(link, 4) & 0x0FFFFFFF);
    }
    const bool read = ReadRuns(fd, chain, data, cluster, run_bytes, read_bytes, [&](const std::uint8_t* run, std::uint64_t bytes) {
      for (std::uint64_t at = 0; at < bytes; at += 32) {
        const std::uint8_t* e = run + at;
        if (e[0] == 0) return false;
        if (e[0] == 0xE5 || e[0] == '.' || (e[11] & 0x3F) == 0x0F || (e[11] & 0x10) == 0) continue;
        children.push_back(static_cast<std::uint32_t>(Le(e + 26, 2) | (Le(e + 20, 2) << 16)));
      }
      return true;
    });
    if (!read) return 1;
    dirs.insert(dirs.end(), children.rbegin(), children.rend());  // the first found is walked first
  }
  return WriteReport(argv[2], read_bytes, directories);
}
