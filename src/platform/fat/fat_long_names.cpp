#include "platform/fat/fat_long_names.h"

#include <cstring>
#include <utility>

#include "platform/dos/cp437.h"
#include "platform/dos/le_bytes.h"
#include "platform/fat/fat_record.h"

namespace morval::fat {
namespace {

constexpr std::uint8_t kSequenceMask = 0x1F;
constexpr std::size_t kUnitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::uint8_t ShortNameChecksum(const std::uint8_t* name11) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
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

// The parts in the order stored: sequence N with the 0x40 flag, then N-1 down to 1, each
// well formed and with the checksum of the short entry.
bool LongNameChain::Whole() const {
  if (claimed_ < 1 || claimed_ > kMaxParts || (stored_[0][0] & kLastPartFlag) == 0) return false;
  const std::uint8_t checksum = ShortNameChecksum(claimed_for_);
  for (int k = 0; k < claimed_; ++k) {
    const std::uint8_t* raw = stored_[k];
    const int sequence = raw[0] & kSequenceMask;
    const std::uint8_t flags = k == 0 ? kLastPartFlag : 0;
    if ((raw[0] & ~kSequenceMask) != flags || sequence != claimed_ - k || raw[12] != 0 || Le16(raw + kClusterLowOffset) != 0 ||
        raw[13] != checksum) {
      return false;
    }
  }
  return true;
}

// The name's last part may end early with 0000; in any other part a 0000 would make a
// name shorter than its chain, so the chain gives no name. A name of ASCII, as most are,
// goes from the parts to its UTF-8 a unit a byte; any other is made of its units.
bool LongNameChain::Assemble(LongName& out) const {
  if (!Whole()) return false;
  char ascii[kMaxParts * kUnitsPerPart];
  std::size_t length = 0;
  for (int k = claimed_ - 1; k >= 0; --k) {  // sequence 1 first: the name's first part
#pragma GCC unroll 13
    for (const std::size_t offset : kUnitOffsets) {
      const std::uint8_t low = stored_[k][offset], high = stored_[k][offset + 1];
      if ((high | (low & 0x80)) != 0) return AssembleUnits(out);
      if (low == 0) {
        if (k != 0) return false;
        break;
      }
      ascii[length++] = static_cast<char>(low);
    }
  }
  if (length == 0) return false;  // an empty name is none
  out.utf8.assign(ascii, length);
  out.exact = true;
  return true;
}

// The same for a name with units past ASCII.
bool LongNameChain::AssembleUnits(LongName& out) const {
  char16_t units[kMaxParts * kUnitsPerPart];
  std::size_t length = 0;
  for (int k = claimed_ - 1; k >= 0; --k) {
    for (const std::size_t offset : kUnitOffsets) {
      const auto unit = static_cast<char16_t>(Le16(stored_[k] + offset));
      if (unit == 0) {
        if (k != 0) return false;
        break;
      }
      units[length++] = unit;
    }
  }
  if (length == 0) return false;
  Utf16ToUtf8(std::u16string_view(units, length), out);
  return true;
}

std::optional<LongName> LongNameChain::TakeFor(const std::uint8_t* short_raw) {
  if (!ClaimFor(short_raw)) return std::nullopt;
  LongName name;
  if (!Assemble(name)) return std::nullopt;
  return name;
}

}  // namespace morval::fat
