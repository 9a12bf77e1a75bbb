#include "platform/fat/fat_boot.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "platform/fat/fat_bytes.h"

namespace morval::fat {
namespace {

// The BPB fields as stored, before any is believed.
struct RawBpb {
  std::uint32_t bytes_per_sector;
  std::uint32_t sectors_per_cluster;
  std::uint32_t reserved_sectors;
  std::uint32_t fat_count;
  std::uint32_t root_entries;
  std::uint64_t total_sectors;
  std::uint32_t media;
  std::uint32_t fat_sectors16;
  std::uint64_t fat_sectors;
  std::uint32_t ext_flags;
  std::uint32_t root_cluster;
  std::uint32_t fsinfo_sector;

  // A 32-bit FAT is recognised by its layout: no 16-bit FAT size. The cluster count
  // then tells FAT12 from FAT16 (the Microsoft thresholds).
  bool fat32_layout() const { return fat_sectors16 == 0; }
  std::uint64_t root_sectors() const { return (root_entries * 32ull + bytes_per_sector - 1) / bytes_per_sector; }
  std::uint64_t meta_sectors() const { return reserved_sectors + fat_count * fat_sectors + root_sectors(); }
};

RawBpb ReadRawBpb(const std::uint8_t* s) {
  RawBpb b{};
  b.bytes_per_sector = Le16(s + 11);
  b.sectors_per_cluster = s[13];
  b.reserved_sectors = Le16(s + 14);
  b.fat_count = s[16];
  b.root_entries = Le16(s + 17);
  b.total_sectors = Le16(s + 19) != 0 ? Le16(s + 19) : Le32(s + 32);
  b.media = s[21];
  b.fat_sectors16 = Le16(s + 22);
  b.fat_sectors = b.fat_sectors16 != 0 ? b.fat_sectors16 : Le32(s + 36);
  if (b.fat32_layout()) {
    b.ext_flags = Le16(s + 40);
    b.root_cluster = Le32(s + 44);
    b.fsinfo_sector = Le16(s + 48);
  }
  return b;
}

struct BpbCheck {
  bool (*fails)(const RawBpb&);
  const char* reason;
};

// In order: each check may rely on the ones before it.
constexpr BpbCheck kBpbChecks[] = {
    {[](const RawBpb& b) {
       return b.bytes_per_sector < 512 || b.bytes_per_sector > 4096 || !std::has_single_bit(b.bytes_per_sector);
     },
     "bytes per sector is not 512, 1024, 2048 or 4096"},
    {[](const RawBpb& b) { return b.sectors_per_cluster == 0 || !std::has_single_bit(b.sectors_per_cluster); },
     "sectors per cluster is not a power of two"},
    {[](const RawBpb& b) { return b.reserved_sectors == 0; }, "no reserved sectors"},
    {[](const RawBpb& b) { return b.fat_count == 0; }, "no FAT"},
    {[](const RawBpb& b) { return b.media != 0xF0 && b.media < 0xF8; }, "unknown media byte"},
    {[](const RawBpb& b) { return b.total_sectors == 0; }, "no sectors"},
    {[](const RawBpb& b) { return b.fat_sectors == 0; }, "FAT size is 0"},
    {[](const RawBpb& b) { return !b.fat32_layout() && b.root_entries == 0; }, "no root directory"},
    {[](const RawBpb& b) { return b.fat32_layout() && b.root_entries != 0; }, "FAT32 with a fixed root directory"},
    {[](const RawBpb& b) { return b.meta_sectors() + b.sectors_per_cluster > b.total_sectors; }, "no data area"},
};

// Whole entries only: FAT12 entries come in pairs of three bytes.
std::uint64_t FatEntriesHeld(int bits, std::uint64_t fat_bytes) {
  return bits == 12 ? fat_bytes / 3 * 2 : fat_bytes * 8 / static_cast<unsigned>(bits);
}

// Cluster numbers from the bad-cluster mark up are not clusters.
std::uint64_t LargestCount(int bits) {
  switch (bits) {
    case 12: return 4084;
    case 16: return 65524;
    default: return 0x0FFFFFF5;
  }
}

}  // namespace

std::optional<FatGeometry> ParseBootSector(std::span<const std::uint8_t> sector, std::uint64_t volume_offset,
                                           std::string& reason) {
  if (sector.size() < kSectorBytes) {
    reason = "not a FAT file system (too small)";
    return std::nullopt;
  }
  RawBpb b = ReadRawBpb(sector.data());
  for (const BpbCheck& check : kBpbChecks) {
    if (check.fails(b)) {
      reason = std::string("not a FAT file system (") + check.reason + ")";
      return std::nullopt;
    }
  }
  std::uint64_t clusters = (b.total_sectors - b.meta_sectors()) / b.sectors_per_cluster;
  int bits = b.fat32_layout() ? 32 : clusters < 4085 ? 12 : 16;
  if (bits == 16 && clusters > LargestCount(16)) {
    reason = "not a FAT file system (too many clusters for FAT16)";
    return std::nullopt;
  }
  std::uint64_t active_fat = (b.ext_flags & 0x80) != 0 ? (b.ext_flags & 0x0F) : 0;
  if (active_fat >= b.fat_count) {
    reason = "not a FAT file system (the FAT in use does not exist)";
    return std::nullopt;
  }
  FatGeometry g;
  g.fat_bits = bits;
  g.bytes_per_sector = b.bytes_per_sector;
  g.sectors_per_cluster = b.sectors_per_cluster;
  g.cluster_bytes = b.bytes_per_sector * b.sectors_per_cluster;
  g.fat_bytes = b.fat_sectors * b.bytes_per_sector;
  // A FAT too short for the clusters limits them, as Linux does.
  std::uint64_t held = FatEntriesHeld(bits, g.fat_bytes);
  if (held < 3) {
    reason = "not a FAT file system (FAT too small)";
    return std::nullopt;
  }
  clusters = std::min({clusters, held - 2, LargestCount(bits)});
  g.cluster_count = static_cast<std::uint32_t>(clusters);
  g.fat_offset = volume_offset + (b.reserved_sectors + active_fat * b.fat_sectors) * b.bytes_per_sector;
  g.root_offset = volume_offset + (b.reserved_sectors + b.fat_count * b.fat_sectors) * b.bytes_per_sector;
  g.root_entries = b.root_entries;
  g.data_offset = volume_offset + b.meta_sectors() * b.bytes_per_sector;
  if (bits == 32) {
    if (!g.IsDataCluster(b.root_cluster)) {
      reason = "not a FAT file system (root cluster out of range)";
      return std::nullopt;
    }
    g.root_cluster = b.root_cluster;
    if (b.fsinfo_sector != 0 && b.fsinfo_sector < b.reserved_sectors)
      g.fsinfo_offset = volume_offset + static_cast<std::uint64_t>(b.fsinfo_sector) * b.bytes_per_sector;
  }
  return g;
}

std::optional<std::array<PartitionEntry, 4>> ParseMbr(std::span<const std::uint8_t> sector) {
  if (sector.size() < kSectorBytes || sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
  std::array<PartitionEntry, 4> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint8_t* e = sector.data() + 446 + 16 * i;
    if (e[0] != 0x00 && e[0] != 0x80) return std::nullopt;  // boot flag: not a partition table
    entries[i] = {e[4], Le32(e + 8), Le32(e + 12)};
  }
  // A boot sector with a blank table area is no partitioned disk.
  if (std::all_of(entries.begin(), entries.end(), [](const PartitionEntry& e) { return e.empty(); }))
    return std::nullopt;
  return entries;
}

bool IsFatPartitionType(std::uint8_t type) {
  static constexpr std::uint8_t kFatTypes[] = {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E};
  return std::find(std::begin(kFatTypes), std::end(kFatTypes), type) != std::end(kFatTypes);
}

namespace {

std::string PartitionName(int n) { return "partition " + std::to_string(n); }

std::optional<FatGeometry> MountPartition(BlockDevice& device, const PartitionEntry& entry, int number,
                                          std::string& reason) {
  std::uint64_t offset = static_cast<std::uint64_t>(entry.first_sector) * kSectorBytes;
  std::vector<std::uint8_t> boot(kSectorBytes);
  if (offset >= device.Size() || !device.Read(offset, boot).ok()) {
    reason = PartitionName(number) + " lies outside the image";
    return std::nullopt;
  }
  std::string why;
  std::optional<FatGeometry> g = ParseBootSector(boot, offset, why);
  if (!g) reason = PartitionName(number) + ": " + why;
  return g;
}

bool HasGptProtection(const std::array<PartitionEntry, 4>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const PartitionEntry& e) { return e.type == 0xEE; });
}

}  // namespace

std::optional<FatGeometry> LocateFileSystem(BlockDevice& device, int partition, std::string& reason) {
  std::vector<std::uint8_t> sector0(kSectorBytes);
  if (device.Size() < kSectorBytes || !device.Read(0, sector0).ok()) {
    reason = "not a FAT file system (the image is too small)";
    return std::nullopt;
  }
  std::string bpb_reason;
  if (partition == 0) {
    if (std::optional<FatGeometry> g = ParseBootSector(sector0, 0, bpb_reason)) return g;
  }
  std::optional<std::array<PartitionEntry, 4>> mbr = ParseMbr(sector0);
  if (!mbr) {
    reason = partition == 0 ? bpb_reason : "the image has no partition table";
    return std::nullopt;
  }
  if (HasGptProtection(*mbr)) {
    reason = "a GPT disk: only MBR partition tables are read";
    return std::nullopt;
  }
  if (partition != 0) {
    if (partition < 1 || partition > 4 || (*mbr)[static_cast<std::size_t>(partition - 1)].empty()) {
      reason = PartitionName(partition) + " does not exist";
      return std::nullopt;
    }
    return MountPartition(device, (*mbr)[static_cast<std::size_t>(partition - 1)], partition, reason);
  }
  // The first partition that holds a FAT file system, whatever its type says.
  std::string first_failure;
  for (int n = 1; n <= 4; ++n) {
    const PartitionEntry& e = (*mbr)[static_cast<std::size_t>(n - 1)];
    if (e.empty()) continue;
    std::string why;
    if (std::optional<FatGeometry> g = MountPartition(device, e, n, why)) return g;
    if (first_failure.empty() && IsFatPartitionType(e.type)) first_failure = why;
  }
  reason = first_failure.empty() ? "no FAT partition on the disk" : first_failure;
  return std::nullopt;
}

}  // namespace morval::fat
