#pragma once
// Finding a FAT file system on a medium: the boot sector's BIOS parameter block (BPB),
// and the MBR partition table of a partitioned disk. Everything here is checked before
// it is believed; a field that makes no sense refuses the mount with a reason.
//
// Boot sector (offsets in bytes): 11 bytes per sector, 13 sectors per cluster,
// 14 reserved sectors, 16 number of FATs, 17 root entries, 19 total sectors (16 bit),
// 21 media, 22 FAT sectors (16 bit), 32 total sectors (32 bit); FAT32 only: 36 FAT
// sectors (32 bit), 40 flags (bit 7: only the FAT in bits 0-3 is used), 44 root cluster,
// 48 FSInfo sector. 510-511 hold 55 AA.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/fat/block_device.h"
#include "platform/dos/status.h"

namespace morval::fat {

inline constexpr std::size_t kSectorBytes = 512;  // MBR sectors and the smallest BPB sector

// The layout of one FAT file system. Offsets are from the start of the medium.
struct FatGeometry {
  int fat_bits = 0;  // 12, 16 or 32
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t sectors_per_cluster = 0;
  std::uint32_t cluster_bytes = 0;
  std::uint32_t cluster_count = 0;  // data clusters, numbered 2 .. cluster_count + 1
  std::uint32_t root_cluster = 0;   // FAT32: the first cluster of the root directory
  std::uint32_t root_entries = 0;   // FAT12/16: the fixed root directory's slots
  std::uint64_t fat_offset = 0;     // the FAT in use
  std::uint64_t fat_bytes = 0;
  std::uint64_t root_offset = 0;  // FAT12/16 fixed root directory
  std::uint64_t data_offset = 0;  // cluster 2
  std::optional<std::uint64_t> fsinfo_offset;

  std::uint32_t MaxCluster() const { return cluster_count + 1; }
  bool IsDataCluster(std::uint32_t c) const { return c >= 2 && c <= MaxCluster(); }
  std::uint64_t ClusterOffset(std::uint32_t c) const {
    return data_offset + static_cast<std::uint64_t>(c - 2) * cluster_bytes;
  }
};

// The geometry of the boot sector `sector` (at least 512 bytes) of a file system that
// starts `volume_offset` bytes into the medium; nullopt with `reason` for a sector that
// does not hold a sound BPB.
std::optional<FatGeometry> ParseBootSector(std::span<const std::uint8_t> sector, std::uint64_t volume_offset,
                                           std::string& reason);

struct PartitionEntry {
  std::uint8_t type = 0;
  std::uint32_t first_sector = 0;  // in 512-byte sectors
  std::uint32_t sector_count = 0;
  bool empty() const { return type == 0 || sector_count == 0; }
};

// The four primary entries of an MBR, or nullopt when sector 0 holds no partition table.
std::optional<std::array<PartitionEntry, 4>> ParseMbr(std::span<const std::uint8_t> sector);

// Partition types that DOS and Windows give FAT file systems.
bool IsFatPartitionType(std::uint8_t type);

// The file system to mount: `partition` 0 is a superfloppy (BPB in sector 0) or the
// first FAT partition of an MBR disk; 1-4 is that primary partition.
std::optional<FatGeometry> LocateFileSystem(BlockDevice& device, int partition, std::string& reason);

}  // namespace morval::fat
