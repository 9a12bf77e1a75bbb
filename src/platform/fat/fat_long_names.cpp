#include "platform/fat/fat_long_names.h"

#include <cstring>
#include <utility>

#include "platform/dos/cp437.h"
#include "platform/fat/fat_bytes.h"

namespace morval::fat {
namespace {

constexpr std::uint8_t kLastPartFlag = 0x40;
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
  out.utf8.resize(units.size() * 3);
  out.exact = true;
  char* const begin = out.utf8.data();
  out.utf8.resize(static_cast<std::size_t>(PutUtf16AsUtf8(begin, units, out.exact) - begin));
}

MendedUtf8 Utf16ToUtf8(std::u16string_view units) {
  LongName name;
  Utf16ToUtf8(units, name);
  return MendedUtf8{std::move(name.utf8), name.exact};
}

void LongNameChain::AddPart(const std::uint8_t* raw) {
  const int sequence = raw[0] & kSequenceMask;
  const bool first_stored = (raw[0] & kLastPartFlag) != 0;
  const bool well_formed = raw[12] == 0 && Le16(raw + 26) == 0 && sequence >= 1 && sequence <= kMaxParts &&
                           (raw[0] & ~(kLastPartFlag | kSequenceMask)) == 0;
  if (first_stored) {
    // A new chain begins here, whatever came before it.
    started_ = well_formed;
    checksum_ = raw[13];
    parts_ = sequence;
  } else if (!started_ || expected_ != sequence || raw[13] != checksum_ || !well_formed) {
    started_ = false;
  }
  if (started_) std::memcpy(stored_[sequence - 1], raw, kPartBytes);
  expected_ = started_ ? sequence - 1 : 0;
}

bool LongNameChain::ClaimChainFor(const std::uint8_t* short_raw) {
  const bool whole = started_ && expected_ == 0 && checksum_ == ShortNameChecksum(short_raw);
  started_ = false;
  expected_ = 0;
  return whole;
}

// The name's last part may end early with 0000; in any other part a 0000 would make a
// name shorter than its chain, so the chain gives no name.
bool LongNameChain::Assemble(LongName& out) const {
  char16_t units[kMaxParts * kUnitsPerPart];
  std::size_t length = 0;
  for (int part = 0; part < parts_; ++part) {
    const bool last_part = part == parts_ - 1;
    for (const std::size_t offset : kUnitOffsets) {
      const auto unit = static_cast<char16_t>(Le16(stored_[part] + offset));
      if (unit == 0) {
        if (!last_part) return false;
        break;
      }
      units[length++] = unit;
    }
  }
  if (length == 0) return false;  // an empty name is none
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
