/*
 * Turns the boot sector into an ExfatGeometry and picks the boot region to mount from.
 * ParseBootSector runs the rule table over the first 512 bytes and derives byte offsets only once
 * all rules hold. CheckRegion then reads the whole region at the sector size just learnt and
 * compares its checksum. ReadBootRegion applies this to the main region and, when that fails but
 * its first sector still names exFAT, to the backup at each sector size allowed.
 */
#include "platform/exfat/exfat_boot.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/le_bytes.h"
#include "platform/exfat/exfat_checksum.h"
#include "platform/exfat/exfat_raw.h"

namespace morval::exfat {
namespace {

constexpr std::size_t kMinSector = 512;

// One check of the boot sector: what must hold, and what the refusal says when it does not.
struct SectorRule {
  // Takes at least 512 bytes that SaysExfat has accepted; the test itself checks no length.
  bool (*holds)(const std::uint8_t* s);
  const char* why;
};

unsigned SectorShift(const std::uint8_t* s) { return s[raw::kBytesPerSectorShift]; }
unsigned ClusterShift(const std::uint8_t* s) { return s[raw::kSectorsPerClusterShift]; }

// The order matters: the first rule that fails gives the reason, and later rules lean on earlier
// ones. The two shift rules come before the rules that shift by those bytes, since a shift by an
// unchecked byte could be 64 or more, which is undefined.
constexpr SectorRule kSectorRules[] = {
    {[](const std::uint8_t* s) { return s[510] == 0x55 && s[511] == 0xAA; }, "no boot signature"},
    {[](const std::uint8_t* s) {
       return std::all_of(s + raw::kMustBeZero, s + raw::kMustBeZero + raw::kMustBeZeroLength,
                          [](std::uint8_t b) { return b == 0; });
     },
     "bytes 11-63 are not zero"},
    {[](const std::uint8_t* s) { return s[raw::kRevision + 1] == 1; }, "revision is not 1.x"},
    {[](const std::uint8_t* s) {
       return SectorShift(s) >= raw::kMinSectorShift && SectorShift(s) <= raw::kMaxSectorShift;
     },
     "bytes per sector is not 512 to 4096"},
    {[](const std::uint8_t* s) { return SectorShift(s) + ClusterShift(s) <= raw::kMaxClusterShift; },
     "clusters are larger than 32 MB"},
    {[](const std::uint8_t* s) { return s[raw::kNumberOfFats] == 1 || s[raw::kNumberOfFats] == 2; },
     "number of FATs is not 1 or 2"},
    {[](const std::uint8_t* s) { return Le32(s + raw::kClusterCount) >= 1 && Le32(s + raw::kClusterCount) <= 0xFFFFFFF5u; },
     "cluster count is out of range"},
    {[](const std::uint8_t* s) { return Le32(s + raw::kFatOffset) >= 24; }, "the FAT overlaps the boot regions"},
    {[](const std::uint8_t* s) {
       // Entries 0 and 1 belong to no cluster, hence the 2 added. For 1000 clusters that is 1002
       // entries of 4 bytes, 4008 bytes, so a FAT of 8 sectors of 512 bytes (4096) is long enough
       // and one of 7 is not.
       const std::uint64_t needed = (static_cast<std::uint64_t>(Le32(s + raw::kClusterCount)) + 2) * raw::kFatEntryBytes;
       return static_cast<std::uint64_t>(Le32(s + raw::kFatLength)) << SectorShift(s) >= needed;
     },
     "the FAT is too short for the clusters"},
    {[](const std::uint8_t* s) {
       // Counted in sectors and in 64 bits, because FAT length times the number of FATs can pass
       // 32 bits and a wrapped sum would let an overlap through.
       const std::uint64_t fats_end = Le32(s + raw::kFatOffset) +
                                      static_cast<std::uint64_t>(Le32(s + raw::kFatLength)) * s[raw::kNumberOfFats];
       return Le32(s + raw::kClusterHeapOffset) >= fats_end;
     },
     "the cluster heap overlaps the FAT"},
    {[](const std::uint8_t* s) {
       const std::uint64_t heap_end = Le32(s + raw::kClusterHeapOffset) +
                                      (static_cast<std::uint64_t>(Le32(s + raw::kClusterCount)) << ClusterShift(s));
       return heap_end <= Le64(s + raw::kVolumeLength);
     },
     "the cluster heap runs past the volume"},
    {[](const std::uint8_t* s) {
       const std::uint32_t root = Le32(s + raw::kRootCluster);
       // Clusters are numbered from 2, so the last is the count plus 1: with 100 clusters the root
       // may be 2 to 101.
       return root >= raw::kFirstDataCluster && root <= Le32(s + raw::kClusterCount) + 1;
     },
     "the root directory's cluster is out of range"},
};

// Checks the region's checksum sector and returns the geometry of its boot sector.
std::optional<ExfatGeometry> CheckRegion(disk::BlockDevice& device, std::uint64_t at, std::string& reason) {
  // The sector size is not known yet, so only the smallest sector is read first; it holds every
  // field the parser needs.
  std::vector<std::uint8_t> first(kMinSector);
  if (at + kMinSector > device.Size() || !device.Read(at, first).ok()) {
    reason = "the boot region cannot be read";
    return std::nullopt;
  }
  std::optional<ExfatGeometry> g = ParseBootSector(first, reason);
  if (!g) return std::nullopt;
  const std::size_t sector = g->bytes_per_sector;
  // Read again from its start, now in full: the checksum covers sectors as large as the boot
  // sector declares, and the checksum sector itself comes along in the same buffer.
  std::vector<std::uint8_t> region(raw::kBootRegionSectors * sector);
  if (at + region.size() > device.Size() || !device.Read(at, region).ok()) {
    reason = "the boot region cannot be read";
    return std::nullopt;
  }
  const std::uint32_t sum = BootChecksum(region, sector);
  const std::uint8_t* check = region.data() + raw::kChecksumSector * sector;
  // The checksum sector repeats one 32-bit value from end to end, 128 times in a sector of 512
  // bytes. A single differing copy refuses the region.
  for (std::size_t i = 0; i < sector; i += 4) {
    if (Le32(check + i) != sum) {
      reason = "boot checksum does not match";
      return std::nullopt;
    }
  }
  return g;
}

}  // namespace

bool SaysExfat(std::span<const std::uint8_t> s) {
  // The size is tested first, so a short span is refused before its bytes are compared.
  return s.size() >= kMinSector && std::memcmp(s.data() + raw::kJumpBoot, raw::kJumpBootBytes, 3) == 0 &&
         std::memcmp(s.data() + raw::kFileSystemName, raw::kFileSystemNameText, raw::kFileSystemNameLength) == 0;
}

std::optional<ExfatGeometry> ParseBootSector(std::span<const std::uint8_t> sector, std::string& reason) {
  if (!SaysExfat(sector)) {
    reason = "not an exFAT file system (no \"EXFAT\" boot sector)";
    return std::nullopt;
  }
  const std::uint8_t* s = sector.data();
  for (const SectorRule& rule : kSectorRules) {
    if (!rule.holds(s)) {
      reason = std::string("damaged exFAT boot sector (") + rule.why + ")";
      return std::nullopt;
    }
  }
  ExfatGeometry g;
  g.bytes_per_sector = 1u << SectorShift(s);
  g.sectors_per_cluster = 1u << ClusterShift(s);
  g.cluster_bytes = static_cast<std::uint64_t>(g.bytes_per_sector) * g.sectors_per_cluster;
  g.cluster_count = Le32(s + raw::kClusterCount);
  g.root_cluster = Le32(s + raw::kRootCluster);
  g.volume_flags = Le16(s + raw::kVolumeFlags);
  // The flag counts only when there are two FATs; with one, a set bit would point fat_offset past
  // the only FAT.
  g.second_fat_active = s[raw::kNumberOfFats] == 2 && (g.volume_flags & raw::kActiveFat) != 0;
  g.fat_bytes = static_cast<std::uint64_t>(Le32(s + raw::kFatLength)) << SectorShift(s);
  // The second FAT follows the first directly. With 512-byte sectors, FAT offset 24 and length 8,
  // the first lies at byte 12288 and the second at 16384.
  g.fat_offset = (static_cast<std::uint64_t>(Le32(s + raw::kFatOffset)) << SectorShift(s)) +
                 (g.second_fat_active ? g.fat_bytes : 0);
  g.heap_offset = static_cast<std::uint64_t>(Le32(s + raw::kClusterHeapOffset)) << SectorShift(s);
  g.volume_bytes = Le64(s + raw::kVolumeLength) << SectorShift(s);
  g.serial = Le32(s + raw::kSerialNumber);
  return g;
}

// Only the sector's own rules are asked here, not the region's checksum, and the reason for a
// refusal is dropped.
std::uint32_t DeclaredSectorBytes(std::span<const std::uint8_t> boot_sector) {
  std::string why;
  const std::optional<ExfatGeometry> g = ParseBootSector(boot_sector, why);
  return g ? g->bytes_per_sector : 0;
}

std::optional<BootRegion> ReadBootRegion(disk::BlockDevice& device, std::vector<std::string>& notes,
                                         std::string& reason) {
  std::string main_why;
  if (std::optional<ExfatGeometry> g = CheckRegion(device, 0, main_why)) return BootRegion{*g, false, 0};
  // A first sector that cannot be read or does not name exFAT ends the search here with the main
  // region's reason, so the backup is never tried on another file system.
  std::vector<std::uint8_t> first(kMinSector);
  if (device.Size() < kMinSector || !device.Read(0, first).ok() || !SaysExfat(first)) {
    reason = main_why;
    return std::nullopt;
  }
  // The backup's own sector size places it: the main one may be what is damaged.
  for (unsigned shift = raw::kMinSectorShift; shift <= raw::kMaxSectorShift; ++shift) {
    // Sector 12 lies at byte 6144 with 512-byte sectors and at 49152 with 4096-byte ones, so each
    // size is tried in turn.
    const std::uint64_t at = static_cast<std::uint64_t>(raw::kBackupBootSector) << shift;
    std::string why;
    std::optional<ExfatGeometry> g = CheckRegion(device, at, why);
    // A region found at the place for one sector size but declaring another is not accepted, as
    // its offsets would not agree with where it was found.
    if (g && g->bytes_per_sector == (1u << shift)) {
      notes.push_back("the main exFAT boot region is damaged (" + main_why + "); read the backup at sector 12");
      return BootRegion{*g, true, 0};
    }
  }
  reason = main_why + ", and so is its backup";
  return std::nullopt;
}

}  // namespace morval::exfat
