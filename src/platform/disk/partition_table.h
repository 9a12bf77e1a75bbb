#pragma once
// The partition table of a disk: an MBR with its four primary entries and the chain of
// extended boot records behind an extended partition (logical partitions 5, 6, ... in
// chain order, as Linux numbers them), or a GPT behind its protective MBR (entries by
// their number in the array, from 1). Everything read here is untrusted: a field that
// makes no sense is damage with a reason, never a read outside the disk or a loop.
//
// GPT header (offsets in bytes, at LBA 1): 0 "EFI PART", 8 revision, 12 header size,
// 16 header CRC32, 24 this header's LBA, 32 the other header's LBA, 72 entry array LBA,
// 80 entry count, 84 entry size, 88 entry array CRC32. An entry: 0 type GUID, 32 first
// LBA, 40 last LBA (inclusive), 56 name (UTF-16LE, 36 units).
// EBR: a boot-sector-like record whose entry 0 is a logical partition (start relative
// to this EBR) and entry 1 the link to the next EBR (start relative to the extended
// partition).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/disk/block_device.h"

namespace morval::disk {

inline constexpr std::size_t kSectorBytes = 512;  // an MBR sector, and the smallest sector there is

enum class PartitionScheme { kMbrPrimary, kMbrLogical, kGpt };

using Guid = std::array<std::uint8_t, 16>;  // as stored on the disk

struct Partition {
  int number = 0;
  PartitionScheme scheme = PartitionScheme::kMbrPrimary;
  std::uint64_t first_sector = 0;  // in the table's logical sectors
  std::uint64_t sector_count = 0;
  std::uint8_t mbr_type = 0;  // MBR schemes
  Guid type_guid{};           // GPT
};

struct PartitionTable {
  enum class Kind { kNone, kMbr, kGpt } kind = Kind::kNone;
  std::uint32_t sector_bytes = 512;
  std::vector<Partition> partitions;  // in number order
  // What is wrong with the table where the rest still works ("the chain of logical
  // partitions loops at sector 2048"), and what was done about damage ("the primary
  // GPT header is damaged (header CRC32 does not match); read the backup at sector N").
  std::vector<std::string> damage;
  std::vector<std::string> notes;
  // Why the disk holds no table that can be used, when kind is kNone because of damage.
  std::string failure;
};

// The disk as the parser sees it: its size and whole reads that fail past the end, and
// the sector size that a file system's boot sector (its first 512 bytes) declares, 0 for
// a sector that holds none: an MBR does not record its sector size, the file system in
// its first partition does.
struct DiskBytes {
  std::uint64_t size = 0;
  std::function<bool(std::uint64_t offset, std::span<std::uint8_t> out)> read;
  std::function<std::uint32_t(std::span<const std::uint8_t>)> boot_sector_bytes;
};

using BootSectorBytes = std::function<std::uint32_t(std::span<const std::uint8_t> boot_sector)>;
// The bytes of a device as the parser reads them.
DiskBytes DiskBytesOf(BlockDevice& device, BootSectorBytes boot_sector_bytes);

// The table of the disk; kNone for a disk without one (a superfloppy, or anything else),
// with `failure` set when a protective MBR promised a GPT that cannot be read.
PartitionTable ReadPartitionTable(const DiskBytes& disk);

// The partition of a mount's number (as --partition gives it), or nullptr.
const Partition* FindPartition(const PartitionTable& table, int number);

bool IsExtendedType(std::uint8_t type);
// Partition types that DOS and Windows give FAT file systems.
bool IsFatPartitionType(std::uint8_t type);
bool IsFatPartitionGuid(const Guid& guid);

// "EFI System", "Microsoft basic data", "W95 FAT32 (LBA)", ...; empty when unknown.
std::string PartitionTypeName(const Partition& p);
// "0c" or "C12A7328-F81F-11D2-BA4B-00A0C93EC93B".
std::string PartitionTypeCode(const Partition& p);
std::string FormatGuid(const Guid& guid);
const char* SchemeName(PartitionScheme scheme);

// The IEEE CRC-32 that GPT uses (the one of zlib and Ethernet).
std::uint32_t Crc32(std::span<const std::uint8_t> bytes);

}  // namespace morval::disk
