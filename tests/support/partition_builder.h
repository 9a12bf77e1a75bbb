#pragma once
// Partition tables written byte by byte, for the parser's tests, the fuzz seeds and the
// hostile cases: a GPT disk (protective MBR, both headers and entry arrays with their
// CRCs) and MBR entries anywhere, extended boot records among them.
//
//   Bytes disk = BuildGptDisk(4096, {{kEspType, 34, 2081}});
//   PutBytes(disk, 34 * 512, FatImageBuilder(layout).Build());
//   disk[512 + 16] ^= 1;                                 // the primary header's CRC broken
#include <cstdint>
#include <string>
#include <vector>

namespace morval::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr const char* kEspType = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
inline constexpr const char* kBasicDataType = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
inline constexpr const char* kLinuxType = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

struct GptPartition {
  const char* type;  // "" leaves the entry unused
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// A GPT disk of `sectors` logical sectors of `sector_bytes`: the protective MBR, the
// primary header at LBA 1 with 128 entries from LBA 2, the backup array and header at
// the end. Entry i of `parts` is GPT entry i + 1.
Bytes BuildGptDisk(std::uint64_t sectors, const std::vector<GptPartition>& parts, std::uint32_t sector_bytes = 512);
// The header at `lba` of a GPT disk, its header CRC made right again after a change.
void FixGptHeaderCrc(Bytes& disk, std::uint64_t lba, std::uint32_t sector_bytes = 512);

// Entry `slot` (0-3) of the MBR or EBR at byte `record`, and its 55 AA.
void PutMbrEntry(Bytes& disk, std::uint64_t record, int slot, std::uint8_t type, std::uint32_t start,
                 std::uint32_t count);
void PutBytes(Bytes& disk, std::uint64_t offset, const Bytes& bytes);

}  // namespace morval::test
