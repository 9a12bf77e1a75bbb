#include "platform/fat/fat_long_names.h"

#include <utility>

#include "platform/dos/cp437.h"
#include "platform/dos/le_bytes.h"
#include "platform/fat/fat_record.h"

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

MendedUtf8 Utf16ToUtf8(std::u16string_view units) {
  MendedUtf8 mended;
  std::string& out = mended.text;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t u = units[i];
    if (IsHighSurrogate(u) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      cp437::AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      cp437::AppendUtf8(out, kReplacement);
      mended.exact = false;
    } else {
      cp437::AppendUtf8(out, u);
    }
  }
  return mended;
}

// Copies the part's units to their place. The name's last part may end early with 0000;
// in any other part a 0000 would make a name shorter than its chain, so the chain is
// broken.
bool LongNameChain::TakeUnits(const std::uint8_t* raw, int sequence, bool last_part) {
  char16_t* at = units_ + static_cast<std::size_t>(sequence - 1) * kUnitsPerPart;
  std::size_t used = kUnitsPerPart;
  for (std::size_t k = 0; k < kUnitsPerPart; ++k) {
    at[k] = static_cast<char16_t>(Le16(raw + kUnitOffsets[k]));
    if (at[k] == 0 && used == kUnitsPerPart) used = k;
  }
  if (used < kUnitsPerPart && !last_part) return false;
  if (last_part) length_ = static_cast<std::size_t>(sequence - 1) * kUnitsPerPart + used;
  return true;
}

void LongNameChain::AddPart(const std::uint8_t* raw) {
  const int sequence = raw[0] & kSequenceMask;
  const bool first_stored = (raw[0] & kLastPartFlag) != 0;
  const bool well_formed = raw[12] == 0 && Le16(raw + kClusterLowOffset) == 0 && sequence >= 1 && sequence <= kMaxParts &&
                           (raw[0] & ~(kLastPartFlag | kSequenceMask)) == 0;
  if (first_stored) {
    // A new chain begins here, whatever came before it.
    started_ = well_formed;
    checksum_ = raw[13];
  } else if (!started_ || expected_ != sequence || raw[13] != checksum_ || !well_formed) {
    started_ = false;
  }
  if (started_ && !TakeUnits(raw, sequence, first_stored)) started_ = false;
  expected_ = started_ ? sequence - 1 : 0;
  if (started_ && first_stored && length_ == 0) started_ = false;  // an empty name is none
}

std::optional<LongName> LongNameChain::TakeChainFor(const std::uint8_t* short_raw) {
  const bool whole = started_ && expected_ == 0 && checksum_ == ShortNameChecksum(short_raw);
  started_ = false;
  expected_ = 0;
  if (!whole) return std::nullopt;
  MendedUtf8 name = Utf16ToUtf8(std::u16string_view(units_, length_));
  return LongName{std::move(name.text), name.exact};
}

}  // namespace morval::fat
