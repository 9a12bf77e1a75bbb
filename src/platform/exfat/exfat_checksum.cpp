#include "platform/exfat/exfat_checksum.h"

#include <algorithm>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Four sets side by side, from their sums of the bytes before `from`.
void FourSums(const std::uint8_t* const* p, const std::size_t* sizes, std::size_t from, std::uint16_t* sums) {
  std::size_t common = sizes[0];
  for (std::size_t k = 1; k < 4; ++k) common = std::min(common, sizes[k]);
  std::uint16_t a = sums[0], b = sums[1], c = sums[2], d = sums[3];
  for (std::size_t i = from; i < common; ++i) {
    a = Step16(a, p[0][i]);
    b = Step16(b, p[1][i]);
    c = Step16(c, p[2][i]);
    d = Step16(d, p[3][i]);
  }
  sums[0] = SumRange(a, p[0], std::max(from, common), sizes[0]);
  sums[1] = SumRange(b, p[1], std::max(from, common), sizes[1]);
  sums[2] = SumRange(c, p[2], std::max(from, common), sizes[2]);
  sums[3] = SumRange(d, p[3], std::max(from, common), sizes[3]);
}

#if defined(__SSE2__)
// Eight sets side by side in the eight 16-bit lanes of a vector, over their first
// `bytes` (a multiple of 16, at most the smallest set's): sixteen bytes of each are
// turned so that each vector holds one byte place of all eight, and each place is then
// one rotate and one add of every lane. The first block leaves out the SetChecksum field.
void EightSums(const std::uint8_t* const* p, std::size_t bytes, std::uint16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  const auto step = [&sum](__m128i bytes8) {
    sum = _mm_add_epi16(_mm_or_si128(_mm_srli_epi16(sum, 1), _mm_slli_epi16(sum, 15)), bytes8);
  };
  for (std::size_t at = 0; at < bytes; at += 16) {
    __m128i a[8], t[8], u[8];
    for (int k = 0; k < 8; ++k) a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[k] + at));
    for (int k = 0; k < 8; k += 2) {
      t[k] = _mm_unpacklo_epi8(a[k], a[k + 1]);  // places 0-7 of sets k, k+1
      t[k + 1] = _mm_unpackhi_epi8(a[k], a[k + 1]);  // places 8-15
    }
    for (int h = 0; h < 2; ++h) {  // sets 0-3, then 4-7
      const __m128i* pair = t + 4 * h;
      u[4 * h] = _mm_unpacklo_epi16(pair[0], pair[2]);      // places 0-3
      u[4 * h + 1] = _mm_unpackhi_epi16(pair[0], pair[2]);  // places 4-7
      u[4 * h + 2] = _mm_unpacklo_epi16(pair[1], pair[3]);  // places 8-11
      u[4 * h + 3] = _mm_unpackhi_epi16(pair[1], pair[3]);  // places 12-15
    }
    for (int q = 0; q < 4; ++q) {
      // Places 4q, 4q + 1 of all eight, then 4q + 2, 4q + 3.
      const __m128i lo = _mm_unpacklo_epi32(u[q], u[4 + q]);
      const __m128i hi = _mm_unpackhi_epi32(u[q], u[4 + q]);
      step(_mm_unpacklo_epi8(lo, zero));
      step(_mm_unpackhi_epi8(lo, zero));
      if (at == 0 && q == 0) continue;  // places 2 and 3: the SetChecksum field
      step(_mm_unpacklo_epi8(hi, zero));
      step(_mm_unpackhi_epi8(hi, zero));
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sum);
}
#endif

}  // namespace

void SetChecksums(std::span<const std::uint8_t* const> sets, std::span<const std::size_t> sizes,
                  std::span<std::uint16_t> sums) {
  constexpr std::size_t kRest = raw::kSetChecksum + 2;
  std::size_t s = 0;
#if defined(__SSE2__)
  for (; s + 8 <= sets.size(); s += 8) {
    std::size_t common = sizes[s];
    for (std::size_t k = 1; k < 8; ++k) common = std::min(common, sizes[s + k]);
    const std::size_t blocks = common / 16 * 16;
    if (blocks == 0) break;
    EightSums(sets.data() + s, blocks, sums.data() + s);
    for (std::size_t k = 0; k < 8; ++k) sums[s + k] = SumRange(sums[s + k], sets[s + k], blocks, sizes[s + k]);
  }
#endif
  for (; s + 4 <= sets.size(); s += 4) {
    for (std::size_t k = 0; k < 4; ++k) sums[s + k] = SumRange(0, sets[s + k], 0, std::min(raw::kSetChecksum, sizes[s + k]));
    FourSums(sets.data() + s, sizes.data() + s, kRest, sums.data() + s);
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
