#include "platform/exfat/exfat_checksum.h"

#include <algorithm>

#include "platform/exfat/exfat_raw.h"

namespace morval::exfat {
namespace {

constexpr std::uint32_t Step32(std::uint32_t sum, std::uint8_t byte) {
  return ((sum & 1) != 0 ? 0x80000000u : 0u) + (sum >> 1) + byte;
}

constexpr std::uint16_t Step16(std::uint16_t sum, std::uint8_t byte) {
  return static_cast<std::uint16_t>(((sum & 1) != 0 ? 0x8000u : 0u) + (sum >> 1) + byte);
}

bool OutsideBootSum(std::size_t i) {
  return i == raw::kVolumeFlags || i == raw::kVolumeFlags + 1 || i == raw::kPercentInUse;
}

}  // namespace

std::uint32_t BootChecksum(std::span<const std::uint8_t> region, std::size_t sector_bytes) {
  std::uint32_t sum = 0;
  const std::size_t end = raw::kChecksumSector * sector_bytes;
  for (std::size_t i = 0; i < end && i < region.size(); ++i) {
    if (i < sector_bytes && OutsideBootSum(i)) continue;
    sum = Step32(sum, region[i]);
  }
  return sum;
}

std::uint16_t SetChecksum(std::span<const std::uint8_t> set) {
  // Every set's entry is read through here: the two bytes left out are passed by the
  // loops' bounds rather than tested for at each byte.
  std::uint16_t sum = 0;
  const std::size_t skip = std::min<std::size_t>(raw::kSetChecksum, set.size());
  for (std::size_t i = 0; i < skip; ++i) sum = Step16(sum, set[i]);
  for (std::size_t i = raw::kSetChecksum + 2; i < set.size(); ++i) sum = Step16(sum, set[i]);
  return sum;
}

std::uint16_t NameHash(std::span<const char16_t> upcased_name) {
  std::uint16_t sum = 0;
  for (const char16_t unit : upcased_name) {
    sum = Step16(sum, static_cast<std::uint8_t>(unit & 0xFF));
    sum = Step16(sum, static_cast<std::uint8_t>(unit >> 8));
  }
  return sum;
}

std::uint32_t TableChecksum(std::span<const std::uint8_t> table) {
  std::uint32_t sum = 0;
  for (const std::uint8_t byte : table) sum = Step32(sum, byte);
  return sum;
}

}  // namespace morval::exfat
