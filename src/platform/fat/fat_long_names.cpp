#include "platform/fat/fat_long_names.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dos/cp437.h"
#include "platform/dos/le_bytes.h"
#include "platform/dos/short_copy.h"
#include "platform/fat/fat_record.h"

namespace morval::fat {
namespace {

constexpr std::size_t kUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::uint8_t ShortNameChecksum(const std::uint8_t* name11) {
  std::uint8_t sum = 0;
#pragma GCC unroll 11
  for (int i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(std::rotr(sum, 1) + name11[i]);
  return sum;
}

namespace {

// The UTF-8 of `units` at `at`, which has room for three bytes a unit; where it ends.
char* PutUtf16AsUtf8(char* at, std::u16string_view units, bool& exact) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (u < 0x80) {
      *at++ = static_cast<char>(u);
    } else if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      at = cp437::PutUtf8(at, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      at = cp437::PutUtf8(at, kReplacement);
      exact = false;
    } else {
      at = cp437::PutUtf8(at, u);
    }
  }
  return at;
}

}  // namespace

void Utf16ToUtf8(std::u16string_view units, LongName& out) {
  // A pair of surrogates is four bytes for two units; any other unit at most three.
  out.exact = true;
  char room[1024];
  if (units.size() * 3 <= sizeof room) {
    out.utf8.assign(room, static_cast<std::size_t>(PutUtf16AsUtf8(room, units, out.exact) - room));
    return;
  }
  out.utf8.resize(units.size() * 3);
  char* const begin = out.utf8.data();
  out.utf8.resize(static_cast<std::size_t>(PutUtf16AsUtf8(begin, units, out.exact) - begin));
}

MendedUtf8 Utf16ToUtf8(std::u16string_view units) {
  LongName name;
  Utf16ToUtf8(units, name);
  return MendedUtf8{std::move(name.utf8), name.exact};
}

namespace {

// Where among the sixteen units at `at` the first one lies that is 0000 or past ASCII;
// 16 for none. The sixteen go to `ascii` as bytes either way (what lies past the first
// such unit is left to be written over), packed with saturation: a unit past ASCII
// becomes a byte past it, or 0 (from 8000 on), which the caller tells from the end by
// the unit itself.
unsigned PutAsciiUnits(const char16_t* at, char* ascii) {
#if defined(__SSE2__)
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
  const __m128i bytes = _mm_packus_epi16(low, high);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ascii), bytes);
  // As signed bytes, 0 and those past ASCII are the ones not above 0.
  const auto stops = static_cast<unsigned>(~_mm_movemask_epi8(_mm_cmpgt_epi8(bytes, _mm_setzero_si128())) & 0xFFFF);
  return stops == 0 ? 16 : static_cast<unsigned>(std::countr_zero(stops));
#else
  for (unsigned k = 0; k < 16; ++k) {
    const char16_t unit = at[k];
    ascii[k] = static_cast<char>(unit);
    if (unit == 0 || unit >= 0x80) return k;
  }
  return 16;
#endif
}

// The units of the parts in the name's order (sequence 1, stored last, first), 13 a part,
// into `units`; false unless the parts are whole: in the order stored sequence N with the
// 0x40 flag, then N-1 down to 1, each well formed and with the checksum of the short
// entry. The faults of all parts are gathered in one word, without a branch a part.
bool GatherWholeUnits(const std::uint8_t* parts, std::size_t count, const std::uint8_t* short_raw, char16_t* units) {
  if (count < 1 || count > kLongNameMaxParts) return false;
  const std::uint8_t checksum = ShortNameChecksum(short_raw);
  unsigned faults = 0;
  std::size_t length = 0;
  const auto take = [&](const std::uint8_t* raw, unsigned sequence) {
    faults |= (raw[0] ^ sequence) | raw[12] | raw[kClusterLowOffset] | raw[kClusterLowOffset + 1] |
              static_cast<unsigned>(raw[13] ^ checksum);
    if constexpr (std::endian::native == std::endian::little) {
      // The three runs of a part as they lie: units 1-5, 6-11 and 12-13.
      std::memcpy(units + length, raw + 1, 10);
      std::memcpy(units + length + 5, raw + 14, 12);
      std::memcpy(units + length + 11, raw + 28, 4);
    } else {
      for (std::size_t u = 0; u < kLongNamePartUnits; ++u) units[length + u] = static_cast<char16_t>(Le16(raw + kUnitOffsets[u]));
    }
    length += kLongNamePartUnits;
  };
  for (std::size_t k = count - 1; k >= 1; --k) take(parts + k * kLongNamePartBytes, static_cast<unsigned>(count - k));
  take(parts, static_cast<unsigned>(count) | kLongNameLastPart);
  return faults == 0;
}

// The same for a name with units past ASCII.
bool AssembleUnits(std::u16string_view units, LongName& out) {
  const std::size_t end = std::min(units.find(u'\0'), units.size());
  if (end == 0 || end < units.size() - kLongNamePartUnits) return false;
  Utf16ToUtf8(units.substr(0, end), out);
  return true;
}

}  // namespace

// The name ends at its first 0000, which may come only in its last part; a name that
// fills its last part ends with it. A name of ASCII, as most are, goes from the units to
// its bytes sixteen at a time and over the storage `out` keeps; any other is made of its units.
bool AssembleLongName(const std::uint8_t* parts, std::size_t count, const std::uint8_t* short_raw, LongName& out) {
  // Past the units a 0000 and room to read sixteen at a time.
  char16_t units[kLongNameMaxParts * kLongNamePartUnits + 16];
  if (!GatherWholeUnits(parts, count, short_raw, units)) return false;
  const std::size_t length = count * kLongNamePartUnits;
  std::memset(units + length, 0, 16 * sizeof(char16_t));
  char ascii[kLongNameMaxParts * kLongNamePartUnits + 16];
  std::size_t stop = 0;
  for (;; stop += 16) {
    const unsigned at = PutAsciiUnits(units + stop, ascii + stop);
    if (at < 16) {
      stop += at;
      break;
    }
  }
  if (units[stop] != 0) return AssembleUnits(std::u16string_view(units, length), out);
  if (stop == 0 || stop < length - kLongNamePartUnits) return false;  // empty, or a middle part ends early
  // The names of a directory mostly have one length or near it: the text keeps its
  // storage and is cut or grown to the length, then written over in blocks.
  out.utf8.resize(stop);
  CopyShort(out.utf8.data(), ascii, stop);
  out.exact = true;
  return true;
}

std::optional<LongName> LongNameChain::TakeFor(const std::uint8_t* short_raw) {
  if (!ClaimFor(short_raw)) return std::nullopt;
  LongName name;
  if (!Assemble(name)) return std::nullopt;
  return name;
}

}  // namespace morval::fat
