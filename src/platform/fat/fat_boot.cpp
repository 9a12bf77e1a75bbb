/*
 * Finds a FAT file system on a disk and works out its layout. LocateFileSystem tries the boot
 * sector of the whole disk first when no partition is asked for, then reads the partition table
 * and tries one partition or each in turn. Either way ends in PlaceAt, which reads one sector and
 * hands it to ParseBootSector. There the raw fields pass an ordered list of checks before any
 * arithmetic relies on them. Each failure travels back as nullopt with a reason in words.
 */
#include "platform/fat/fat_boot.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "platform/dos/le_bytes.h"

namespace morval::fat {
namespace {

// The BPB fields as stored, before any is believed.
struct RawBpb {
  std::uint32_t bytes_per_sector;
  std::uint32_t sectors_per_cluster;
  std::uint32_t reserved_sectors;
  std::uint32_t fat_count;
  std::uint32_t root_entries;
  // 64 bits wide, like fat_sectors, so that the sums and products made from them are not cut to 32
  // bits.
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
  // Rounds up to whole sectors: 224 entries of 32 bytes are 7168 bytes, 14 sectors of 512. With no
  // root entries, as on FAT32, it is 0. It divides by bytes_per_sector, so it may be called only
  // once that field has passed its check.
  std::uint64_t root_sectors() const { return (root_entries * 32ull + bytes_per_sector - 1) / bytes_per_sector; }
  // Everything before cluster 2. A floppy with 1 reserved sector, 2 FATs of 9 sectors and 14 root
  // sectors has 1 + 18 + 14 = 33.
  std::uint64_t meta_sectors() const { return reserved_sectors + fat_count * fat_sectors + root_sectors(); }
};

// Needs at least 50 readable bytes at `s`; the caller has checked for a whole sector.
RawBpb ReadRawBpb(const std::uint8_t* s) {
  RawBpb b{};
  b.bytes_per_sector = Le16(s + 11);
  b.sectors_per_cluster = s[13];
  b.reserved_sectors = Le16(s + 14);
  b.fat_count = s[16];
  b.root_entries = Le16(s + 17);
  // The 16-bit count wins when it is not 0; only then is the 32-bit one looked at.
  b.total_sectors = Le16(s + 19) != 0 ? Le16(s + 19) : Le32(s + 32);
  b.media = s[21];
  b.fat_sectors16 = Le16(s + 22);
  b.fat_sectors = b.fat_sectors16 != 0 ? b.fat_sectors16 : Le32(s + 36);
  // On FAT12 and FAT16 these offsets hold other data, so the fields stay 0, which later selects
  // the first FAT and no FSInfo sector.
  if (b.fat32_layout()) {
    b.ext_flags = Le16(s + 40);
    b.root_cluster = Le32(s + 44);
    b.fsinfo_sector = Le16(s + 48);
  }
  return b;
}

// `fails` is true for a bad field. The lambdas capture nothing, so they convert to plain function
// pointers and the table can be constexpr.
struct BpbCheck {
  bool (*fails)(const RawBpb&);
  const char* reason;
};

// In order: each check may rely on the ones before it.
constexpr BpbCheck kBpbChecks[] = {
    {[](const RawBpb& b) {
       // This check comes first because the data area check at the end divides by the sector size
       // through root_sectors.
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
  // A FAT12 table of one 512-byte sector holds 170 whole pairs, so 340 entries.
  return bits == 12 ? fat_bytes / 3 * 2 : fat_bytes * 8 / static_cast<unsigned>(bits);
}

// Cluster numbers from the bad-cluster mark up are not clusters.
std::uint64_t LargestCount(int bits) {
  switch (bits) {
    case 12: return 4084;
    case 16: return 65524;
    // Clusters are numbered from 2, so the highest number is this count plus 1, 0x0FFFFFF6, just
    // below the bad-cluster mark 0x0FFFFFF7.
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
  // The last check left room for at least one cluster, so the subtraction cannot wrap and the
  // count is at least 1. The floppy with 33 sectors before its data and 2880 in all has 2847
  // clusters, hence FAT12.
  std::uint64_t clusters = (b.total_sectors - b.meta_sectors()) / b.sectors_per_cluster;
  int bits = b.fat32_layout() ? 32 : clusters < 4085 ? 12 : 16;
  if (bits == 16 && clusters > LargestCount(16)) {
    reason = "not a FAT file system (too many clusters for FAT16)";
    return std::nullopt;
  }
  // Bit 7 clear means the FATs mirror each other, and the first one is used.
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
  // Entries 0 and 1 stand for no cluster, so three are the least that describe one; this also
  // keeps held - 2 below from wrapping.
  if (held < 3) {
    reason = "not a FAT file system (FAT too small)";
    return std::nullopt;
  }
  // For the floppy, 9 FAT sectors hold 3072 entries, so the limits are 2847, 3070 and 4084, and
  // the 2847 clusters stand.
  clusters = std::min({clusters, held - 2, LargestCount(bits)});
  g.cluster_count = static_cast<std::uint32_t>(clusters);
  g.fat_offset = volume_offset + (b.reserved_sectors + active_fat * b.fat_sectors) * b.bytes_per_sector;
  // Counts all FATs, whichever is in use, since the root region follows the last of them.
  g.root_offset = volume_offset + (b.reserved_sectors + b.fat_count * b.fat_sectors) * b.bytes_per_sector;
  g.root_entries = b.root_entries;
  g.data_offset = volume_offset + b.meta_sectors() * b.bytes_per_sector;
  g.total_bytes = b.total_sectors * b.bytes_per_sector;
  if (bits == 32) {
    // IsDataCluster reads cluster_count, so this check must come after it is set.
    if (!g.IsDataCluster(b.root_cluster)) {
      reason = "not a FAT file system (root cluster out of range)";
      return std::nullopt;
    }
    g.root_cluster = b.root_cluster;
    // An FSInfo sector outside the reserved area would lie in a FAT or the data, so it is left
    // unset and the mount goes on without it.
    if (b.fsinfo_sector != 0 && b.fsinfo_sector < b.reserved_sectors)
      g.fsinfo_offset = volume_offset + static_cast<std::uint64_t>(b.fsinfo_sector) * b.bytes_per_sector;
  }
  return g;
}

std::uint32_t DeclaredSectorBytes(std::span<const std::uint8_t> boot_sector) {
  std::string why;
  // The offset is 0 because only the sector size is taken from the result, and the reason is
  // dropped.
  const std::optional<FatGeometry> g = ParseBootSector(boot_sector, 0, why);
  return g ? g->bytes_per_sector : 0;
}

namespace {

std::string PartitionName(int n) { return "partition " + std::to_string(n); }

// The window of a partition, cut at the end of the disk; nullopt when it begins past it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> WindowOf(const disk::Partition& p, std::uint32_t sector_bytes,
                                                                std::uint64_t disk_size) {
  // Compares in sectors, so that a huge first_sector is refused before the multiplication below
  // could overflow.
  if (p.first_sector >= disk_size / sector_bytes) return std::nullopt;
  const std::uint64_t offset = p.first_sector * sector_bytes;
  const std::uint64_t room = disk_size - offset;
  // Also decided before multiplying. With 10000 bytes of disk and 512-byte sectors, a partition
  // from sector 16 has 1808 bytes of room: 4 sectors or more are cut to 1808, while 3 give 1536.
  const std::uint64_t length = p.sector_count >= room / sector_bytes + 1 ? room : p.sector_count * sector_bytes;
  return std::make_pair(offset, length);
}

}  // namespace

std::optional<FileSystemPlace> PlaceAt(disk::BlockDevice& disk, int number, std::uint64_t offset, std::uint64_t length,
                                       std::string& reason) {
  std::vector<std::uint8_t> boot(kSectorBytes);
  if (length < kSectorBytes || !disk.Read(offset, boot).ok()) {
    reason = "not a FAT file system (too small)";
    return std::nullopt;
  }
  // Parsed with offset 0, so the geometry counts from the window's start and not the disk's.
  std::optional<FatGeometry> g = ParseBootSector(boot, 0, reason);
  if (!g) return std::nullopt;
  // The last field marks a BPB that claims more bytes than the window has.
  return FileSystemPlace{number, {}, offset, length, *g, g->total_bytes > length};
}

namespace {

std::optional<FileSystemPlace> MountPartition(disk::BlockDevice& disk, const disk::PartitionTable& table, const disk::Partition& p,
                                              std::string& reason) {
  // Only a primary slot can be the container of logical partitions, and its first sector holds
  // another table.
  if (p.scheme == disk::PartitionScheme::kMbrPrimary && disk::IsExtendedType(p.mbr_type)) {
    reason = PartitionName(p.number) + " is an extended partition: it holds logical partitions, not a file system";
    return std::nullopt;
  }
  auto window = WindowOf(p, table.sector_bytes, disk.Size());
  // A window at offset 0 would read the sector of the partition table as a boot sector.
  if (!window || window->first == 0) {
    reason = PartitionName(p.number) + (window ? " begins at the partition table itself" : " lies outside the image");
    return std::nullopt;
  }
  std::string why;
  std::optional<FileSystemPlace> place = PlaceAt(disk, p.number, window->first, window->second, why);
  // PlaceAt does not know it looks at a partition, so the number is put before its reason here.
  if (!place) reason = PartitionName(p.number) + ": " + why;
  if (place) place->scheme = p.scheme == disk::PartitionScheme::kGpt ? "GPT" : "MBR";
  return place;
}

bool LooksLikeFat(const disk::Partition& p) {
  return p.scheme == disk::PartitionScheme::kGpt ? disk::IsFatPartitionGuid(p.type_guid) : disk::IsFatPartitionType(p.mbr_type);
}

// The first partition that holds a FAT file system, whatever its type says.
std::optional<FileSystemPlace> FirstFatPartition(disk::BlockDevice& disk, const disk::PartitionTable& table, std::string& reason) {
  std::string first_failure;
  for (const disk::Partition& p : table.partitions) {
    if (p.scheme == disk::PartitionScheme::kMbrPrimary && disk::IsExtendedType(p.mbr_type)) continue;
    std::string why;
    if (std::optional<FileSystemPlace> place = MountPartition(disk, table, p, why)) return place;
    // Keeps the first failure of a partition whose type claims FAT; why some other kind of
    // partition is not FAT would tell the user nothing.
    if (first_failure.empty() && LooksLikeFat(p)) first_failure = why;
  }
  reason = first_failure.empty() ? "no FAT partition on the disk" : first_failure;
  return std::nullopt;
}

}  // namespace

std::optional<FileSystemPlace> LocateFileSystem(disk::BlockDevice& disk, int partition, std::vector<std::string>& notes,
                                                std::string& reason) {
  if (disk.Size() < kSectorBytes) {
    reason = "not a FAT file system (the image is too small)";
    return std::nullopt;
  }
  std::string bpb_reason;
  if (partition == 0) {
    // A sound BPB in sector 0 wins over a partition table, which is then not read. The reason for
    // a refusal is kept for a disk that turns out to have no table either.
    if (auto whole = PlaceAt(disk, 0, 0, disk.Size(), bpb_reason)) return whole;
  }
  const disk::PartitionTable table = disk::ReadPartitionTable(disk::DiskBytesOf(disk, DeclaredSectorBytes));
  // Added before the table is judged, so the caller gets them even when the search then fails.
  notes.insert(notes.end(), table.notes.begin(), table.notes.end());
  notes.insert(notes.end(), table.damage.begin(), table.damage.end());
  if (table.kind == disk::PartitionTable::Kind::kNone) {
    // The table's own failure comes first; after it, the BPB's reason if the whole disk was tried.
    reason = !table.failure.empty() ? table.failure : partition == 0 ? bpb_reason : "the image has no partition table";
    return std::nullopt;
  }
  if (partition == 0) return FirstFatPartition(disk, table, reason);
  const disk::Partition* p = disk::FindPartition(table, partition);
  if (p == nullptr) {
    reason = PartitionName(partition) + " does not exist";
    return std::nullopt;
  }
  // A partition asked for by number is the only one tried, and its failure is final.
  return MountPartition(disk, table, *p, reason);
}

}  // namespace morval::fat
