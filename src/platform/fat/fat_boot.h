#pragma once
// Finding a FAT file system on a medium: the boot sector's BIOS parameter block (BPB),
// and the partition (partition_table.h) of a partitioned disk that holds it. Everything here is checked before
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

#include <vector>

#include "platform/disk/block_device.h"
#include "platform/disk/partition_table.h"
#include "platform/dos/status.h"

namespace morval::fat {

using disk::kSectorBytes;  // MBR sectors and the smallest BPB sector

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
  std::uint64_t total_bytes = 0;  // what the BPB claims, from the boot sector on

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

// Where a mount finds its file system: the whole disk (a superfloppy) or one partition,
// as a window of the disk that every read and write of the drive stays inside.
struct FileSystemPlace {
  int partition = 0;         // its number; 0 for a whole disk
  std::string scheme;        // "MBR" or "GPT"; empty for a whole disk
  std::uint64_t offset = 0;  // bytes from the start of the disk
  std::uint64_t length = 0;  // the partition, cut at the end of the disk
  FatGeometry geometry;      // offsets from `offset`
  // The BPB claims more sectors than the window holds: the file system is mounted
  // read-only and what lies past the window cannot be read.
  bool larger_than_window = false;
};

// The FAT file system in the window [offset, offset + length) of `disk`, partition
// `number` of it (0: the whole disk), or nullopt with `reason`.
std::optional<FileSystemPlace> PlaceAt(disk::BlockDevice& disk, int number, std::uint64_t offset, std::uint64_t length,
                                       std::string& reason);

// The sector size a FAT boot sector declares, 0 for one that holds no sound BPB: what
// the partition parser asks of the sector at a partition's start.
std::uint32_t DeclaredSectorBytes(std::span<const std::uint8_t> boot_sector);

// The file system to mount: `partition` 0 is a superfloppy (BPB in sector 0) or the
// first FAT partition of a partitioned disk; otherwise that partition (MBR 1-4 primary,
// 5 and up logical, GPT entries by number). `notes` gains what standard error should
// say of a table that is damaged but still read.
std::optional<FileSystemPlace> LocateFileSystem(disk::BlockDevice& disk, int partition, std::vector<std::string>& notes,
                                                std::string& reason);

}  // namespace morval::fat
