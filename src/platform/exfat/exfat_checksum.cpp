#include "platform/exfat/exfat_checksum.h"

#include <algorithm>
#include <bit>

#include "platform/exfat/exfat_raw.h"

namespace morval::exfat {
namespace {

constexpr std::uint32_t Step32(std::uint32_t sum, std::uint8_t byte) {
  return ((sum & 1) != 0 ? 0x80000000u : 0u) + (sum >> 1) + byte;
}

// The sum rotated right by one, then the byte added.
constexpr std::uint16_t Step16(std::uint16_t sum, std::uint8_t byte) {
  return static_cast<std::uint16_t>(std::rotr(sum, 1) + byte);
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
  const std::uint8_t* rest = set.data() + raw::kSetChecksum + 2;
  const std::size_t left = set.size() > raw::kSetChecksum + 2 ? set.size() - (raw::kSetChecksum + 2) : 0;
  std::size_t i = 0;
  // Four bytes a turn: the sum is one chain of steps, so the loop's own work is what a
  // turn can save.
  for (; i + 4 <= left; i += 4) {
    sum = Step16(sum, rest[i]);
    sum = Step16(sum, rest[i + 1]);
    sum = Step16(sum, rest[i + 2]);
    sum = Step16(sum, rest[i + 3]);
  }
  for (; i < left; ++i) sum = Step16(sum, rest[i]);
  return sum;
}

namespace {

// The steps of one set's sum from byte `from` to byte `to`.
std::uint16_t SumRange(std::uint16_t sum, const std::uint8_t* set, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) sum = Step16(sum, set[i]);
  return sum;
}

}  // namespace

void SetChecksums(std::span<const std::uint8_t* const> sets, std::span<const std::size_t> sizes,
                  std::span<std::uint16_t> sums) {
  constexpr std::size_t kSide = 4;
  constexpr std::size_t kRest = raw::kSetChecksum + 2;
  std::size_t s = 0;
  for (; s + kSide <= sets.size(); s += kSide) {
    const std::uint8_t* const* p = sets.data() + s;
    std::size_t common = sizes[s];
    for (std::size_t k = 1; k < kSide; ++k) common = std::min(common, sizes[s + k]);
    if (common < kRest) {
      for (std::size_t k = 0; k < kSide; ++k) sums[s + k] = SetChecksum(std::span(p[k], sizes[s + k]));
      continue;
    }
    std::uint16_t a = SumRange(0, p[0], 0, raw::kSetChecksum), b = SumRange(0, p[1], 0, raw::kSetChecksum),
                  c = SumRange(0, p[2], 0, raw::kSetChecksum), d = SumRange(0, p[3], 0, raw::kSetChecksum);
    for (std::size_t i = kRest; i < common; ++i) {
      a = Step16(a, p[0][i]);
      b = Step16(b, p[1][i]);
      c = Step16(c, p[2][i]);
      d = Step16(d, p[3][i]);
    }
    sums[s] = SumRange(a, p[0], common, sizes[s]);
    sums[s + 1] = SumRange(b, p[1], common, sizes[s + 1]);
    sums[s + 2] = SumRange(c, p[2], common, sizes[s + 2]);
    sums[s + 3] = SumRange(d, p[3], common, sizes[s + 3]);
  }
  for (; s < sets.size(); ++s) sums[s] = SetChecksum(std::span(sets[s], sizes[s]));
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
