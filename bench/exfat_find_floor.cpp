// The floor of the exFAT image find: reads the bytes a walk of an exFAT image cannot do
// without (each directory's clusters, one pread a run of consecutive clusters, never the
// files' clusters between its runs; a NoFatChain directory is one run, a chained one is
// followed through the FAT in aligned windows of 64 KB, 16 kept), from page cache after
// the first run, and writes as many bytes as the report has, with no checking, no
// decoding and no formatting. Prints to standard error the bytes read and the
// directories found.
// Usage: exfat_find_floor IMAGE REPORT_BYTES >/dev/null
#include <cstdint>
#include <vector>

#include "floor_reads.h"

using namespace floor_reads;

namespace {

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
  FatWindows windows;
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
        const std::uint8_t* link = windows.Bytes(fd, fat_at + std::uint64_t{c} * 4, read_bytes);
        if (link == nullptr) return 1;
        c = static_cast<std::uint32_t>(Le(link, 4));
      }
    }
    const bool read = ReadRuns(fd, chain, heap, cluster, run_bytes, read_bytes, [&](const std::uint8_t* run, std::uint64_t bytes) {
      for (std::uint64_t at = 0; at + 64 <= bytes; at += 32) {
        const std::uint8_t* e = run + at;
        if (e[0] == 0) return false;
        // A file entry of a directory, and its stream extension after it.
        if (e[0] != 0x85 || (e[4] & 0x10) == 0 || e[32] != 0xC0) continue;
        children.push_back({static_cast<std::uint32_t>(Le(e + 32 + 20, 4)), Le(e + 32 + 24, 8), (e[33] & 2) != 0});
      }
      return true;
    });
    if (!read) return 1;
    dirs.insert(dirs.end(), children.rbegin(), children.rend());  // the first found is walked first
  }
  return WriteReport(argv[2], read_bytes, directories);
}
