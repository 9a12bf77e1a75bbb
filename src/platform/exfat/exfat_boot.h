#pragma once
// Mounting exFAT: the boot sector's checks, the boot region's checksum and the volume
// flags. The main boot region comes first; when its sector makes no sense or its
// checksum does not match, the backup region (sector 12 on) is read instead and a note
// says so. Everything here is checked before it is believed.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/disk/block_device.h"

namespace morval::exfat {

// The layout of one exFAT volume. Offsets are in bytes from the volume's start.
struct ExfatGeometry {
  std::uint32_t bytes_per_sector = 0;
  std::uint32_t sectors_per_cluster = 0;
  std::uint64_t cluster_bytes = 0;
  std::uint32_t cluster_count = 0;  // data clusters, numbered 2 .. cluster_count + 1
  std::uint32_t root_cluster = 0;
  std::uint64_t fat_offset = 0;  // the FAT in use
  std::uint64_t fat_bytes = 0;
  std::uint64_t heap_offset = 0;  // cluster 2
  std::uint64_t volume_bytes = 0;  // what the boot sector claims
  std::uint16_t volume_flags = 0;
  bool second_fat_active = false;  // the second FAT and the second bitmap are the ones in use
  std::uint32_t serial = 0;

  std::uint32_t MaxCluster() const { return cluster_count + 1; }
  bool IsDataCluster(std::uint64_t c) const { return c >= 2 && c <= MaxCluster(); }
  std::uint64_t ClusterOffset(std::uint32_t c) const {
    return heap_offset + static_cast<std::uint64_t>(c - 2) * cluster_bytes;
  }
};

// Whether the first 512 bytes of a sector name exFAT ("EXFAT   " after the jump).
bool SaysExfat(std::span<const std::uint8_t> boot_sector);

// The geometry a boot sector (its first 512 bytes at least) describes; nullopt with
// `reason` for one that does not hold a sound exFAT boot sector.
std::optional<ExfatGeometry> ParseBootSector(std::span<const std::uint8_t> sector, std::string& reason);

// The sector size an exFAT boot sector declares, 0 for one that is none: what the
// partition parser asks of the sector at a partition's start.
std::uint32_t DeclaredSectorBytes(std::span<const std::uint8_t> boot_sector);

struct BootRegion {
  ExfatGeometry geometry;
  bool from_backup = false;  // the main region is damaged
  std::uint64_t main_offset = 0;  // of the main boot sector, where VolumeFlags is written
};

// The boot region of the volume on `device` (from its byte 0): the main one when it is
// sound, else the backup with a note in `notes`; nullopt with `reason` when neither is.
std::optional<BootRegion> ReadBootRegion(disk::BlockDevice& device, std::vector<std::string>& notes,
                                         std::string& reason);

}  // namespace morval::exfat
