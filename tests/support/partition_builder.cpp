/*
 * Lays out partition tables in a byte vector. The order matters for a GPT disk: the entry array is
 * finished first because both headers carry its CRC, and each header's own CRC is computed after
 * its other fields are set. PutBytes and PutMbrEntry grow the disk as needed, while the header
 * functions write in place and need the sector to exist.
 */
#include "support/partition_builder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "platform/dos/le_bytes.h"
#include "platform/disk/partition_table.h"

namespace morval::test {
namespace {

constexpr std::uint32_t kEntries = 128;
constexpr std::uint32_t kEntryBytes = 128;

void PutLe64(std::uint8_t* p, std::uint64_t v) {
  morval::PutLe32(p, static_cast<std::uint32_t>(v));
  morval::PutLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The first three fields are stored little-endian and the last eight bytes in text order:
// "C12A7328-F81F-11D2-BA4B-..." begins 28 73 2A C1 1F F8 D2 11 BA 4B. Text that does not yield all
// 11 fields throws.
void PutGuid(std::uint8_t* p, const std::string& text) {
  unsigned a, b, c, d[8];
  if (std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
                  &d[5], &d[6], &d[7]) != 11)
    throw std::invalid_argument("not a GUID: " + text);
  morval::PutLe32(p, a);
  morval::PutLe16(p + 4, b);
  morval::PutLe16(p + 6, c);
  for (int i = 0; i < 8; ++i) p[8 + i] = static_cast<std::uint8_t>(d[i]);
}

void PutHeader(Bytes& disk, std::uint64_t lba, std::uint64_t other, std::uint64_t entries_lba, std::uint64_t sectors,
               std::uint32_t sector_bytes, std::uint32_t array_crc) {
  std::uint8_t* h = disk.data() + lba * sector_bytes;
  std::copy_n("EFI PART", 8, h);
  morval::PutLe32(h + 8, 0x00010000);
  morval::PutLe32(h + 12, 92);
  PutLe64(h + 24, lba);
  PutLe64(h + 32, other);
  // The 16384-byte array takes 32 sectors of 512 bytes, so on a 4096-sector disk the usable range
  // is 34 to 4062; with 4096-byte sectors it takes 4 and the range starts at 6.
  const std::uint64_t array_sectors = kEntries * kEntryBytes / sector_bytes;
  PutLe64(h + 40, 2 + array_sectors);
  PutLe64(h + 48, sectors - 2 - array_sectors);
  PutLe64(h + 72, entries_lba);
  morval::PutLe32(h + 80, kEntries);
  morval::PutLe32(h + 84, kEntryBytes);
  morval::PutLe32(h + 88, array_crc);
  FixGptHeaderCrc(disk, lba, sector_bytes);
}

}  // namespace

void PutBytes(Bytes& disk, std::uint64_t offset, const Bytes& bytes) {
  if (offset + bytes.size() > disk.size()) disk.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), disk.begin() + static_cast<std::ptrdiff_t>(offset));
}

void PutMbrEntry(Bytes& disk, std::uint64_t record, int slot, std::uint8_t type, std::uint32_t start,
                 std::uint32_t count) {
  if (disk.size() < record + 512) disk.resize(record + 512);
  std::uint8_t* e = disk.data() + record + 446 + 16 * slot;
  e[4] = type;
  morval::PutLe32(e + 8, start);
  morval::PutLe32(e + 12, count);
  disk[record + 510] = 0x55;
  disk[record + 511] = 0xAA;
}

void FixGptHeaderCrc(Bytes& disk, std::uint64_t lba, std::uint32_t sector_bytes) {
  std::uint8_t* h = disk.data() + lba * sector_bytes;
  // The CRC covers its own field, which must count as zero. The range is the length stored in the
  // header, so a changed length changes what is summed.
  morval::PutLe32(h + 16, 0);
  morval::PutLe32(h + 16, disk::Crc32(std::span<const std::uint8_t>(h, morval::Le32(h + 12))));
}

Bytes BuildGptDisk(std::uint64_t sectors, const std::vector<GptPartition>& parts, std::uint32_t sector_bytes) {
  Bytes disk(sectors * sector_bytes, 0);
  // The protective entry spans everything after the MBR, 4095 sectors of 4096, capped at what the
  // 32-bit count can hold.
  PutMbrEntry(disk, 0, 0, 0xEE, 1, static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors - 1, 0xFFFFFFFF)));
  Bytes array(kEntries * kEntryBytes, 0);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Skipping leaves a zeroed entry in place, so later partitions keep their numbers.
    if (std::string(parts[i].type).empty()) continue;
    std::uint8_t* e = array.data() + i * kEntryBytes;
    PutGuid(e, parts[i].type);
    PutGuid(e + 16, "01234567-89AB-CDEF-0123-456789ABCDEF");
    // The index replaces the first byte, so that entries do not share one unique GUID.
    e[16] = static_cast<std::uint8_t>(i);
    PutLe64(e + 32, parts[i].first);
    PutLe64(e + 40, parts[i].last);
  }
  const std::uint32_t crc = disk::Crc32(array);
  const std::uint64_t array_sectors = array.size() / sector_bytes;
  const std::uint64_t last = sectors - 1;
  PutBytes(disk, 2 * sector_bytes, array);
  // The backup array ends just before the backup header: sectors 4063 to 4094 of 4096, with the
  // header in 4095.
  PutBytes(disk, (last - array_sectors) * sector_bytes, array);
  PutHeader(disk, 1, last, 2, sectors, sector_bytes, crc);
  PutHeader(disk, last, 1, last - array_sectors, sectors, sector_bytes, crc);
  return disk;
}

}  // namespace morval::test
