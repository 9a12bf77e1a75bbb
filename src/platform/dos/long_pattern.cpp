#include "platform/dos/long_pattern.h"

#include "platform/dos/cp437.h"

#include <cstddef>
#include <cstdint>

namespace morval {
namespace {

// The next code point of `text` from `i`, which moves past it.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return U'\uFFFD';
  }
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return U'\uFFFD';
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return c;
}

struct CaseRange {
  char32_t first, last;
  std::int32_t shift;  // to the capital; 0 with `pairs`: odd/even pairs
  bool pairs;          // capital at the even (or, with `odd_capital`, odd) code point
  bool odd_capital;
};

// The ranges of small letters and where their capitals lie.
constexpr CaseRange kCaseRanges[] = {
    {U'a', U'z', -32, false, false},
    {0xE0, 0xFE, -32, false, false},  // less 0xF7, the division sign
    {0xFF, 0xFF, 0x178 - 0xFF, false, false},
    {0x100, 0x12F, 0, true, false},
    {0x132, 0x137, 0, true, false},
    {0x139, 0x148, 0, true, true},
    {0x14A, 0x177, 0, true, false},
    {0x179, 0x17E, 0, true, true},
    {0x3B1, 0x3C1, -32, false, false},
    {0x3C2, 0x3C2, 0x3A3 - 0x3C2, false, false},  // final sigma
    {0x3C3, 0x3CB, -32, false, false},
    {0x430, 0x44F, -32, false, false},
    {0x450, 0x45F, -80, false, false},
};

char32_t Capital(char32_t c) {
  if (c == 0xF7) return c;
  for (const CaseRange& r : kCaseRanges) {
    if (c < r.first || c > r.last) continue;
    if (!r.pairs) return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.shift);
    const bool small = r.odd_capital ? (c % 2 == 0) : (c % 2 == 1);
    return small ? c - 1 : c;
  }
  return c;
}

// "*" any run, "?" one; `p` from `pi` against `n` from `ni`. The stars are taken back
// one at a time, so the cost stays the product of the lengths at worst.
bool Match(const std::u32string& p, const std::u32string& n) {
  std::size_t pi = 0, ni = 0, star = std::u32string::npos, resume = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == U'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      resume = ni;
    } else if (star != std::u32string::npos) {
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  // A trailing ".*" takes a name without that dot too.
  if (pi + 2 == p.size() && p[pi] == U'.' && p[pi + 1] == U'*') return true;
  return pi == p.size();
}

}  // namespace

std::u32string FoldForMatch(std::string_view utf8) {
  std::u32string folded;
  folded.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) folded += Capital(NextCodePoint(utf8, i));
  return folded;
}

LongPattern::LongPattern(std::string_view utf8_pattern) : pattern_(FoldForMatch(utf8_pattern)) {}

bool LongPattern::Matches(std::string_view utf8_name) const { return Match(pattern_, FoldForMatch(utf8_name)); }

bool LongPattern::MatchesEntry(const std::optional<LongName>& long_name, std::string_view alias) const {
  if (long_name && Matches(long_name->utf8)) return true;
  std::string utf8;
  cp437::AppendAsUtf8(utf8, alias);
  return Matches(utf8);
}

}  // namespace morval
