#include "platform/dos/utf8_text.h"

#include <cstdint>

namespace morval {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadRule {
  std::uint8_t first, last;          // lead bytes the rule covers
  std::size_t length;                // of the whole sequence
  std::uint8_t second_low, second_high;  // where the second byte must lie
};

// The well-formed sequences (Unicode table 3-7): the bounds on the second byte shut out
// overlong forms, the surrogates and everything past U+10FFFF.
constexpr LeadRule kLeadRules[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
    {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
    {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

std::size_t Utf8SequenceLength(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(bytes[i]);
  if (lead < 0x80) return 1;
  for (const LeadRule& rule : kLeadRules) {
    if (lead < rule.first || lead > rule.last) continue;
    if (i + rule.length > bytes.size()) return 0;
    const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
    if (second < rule.second_low || second > rule.second_high) return 0;
    for (std::size_t k = 2; k < rule.length; ++k)
      if (!IsContinuation(static_cast<std::uint8_t>(bytes[i + k]))) return 0;
    return rule.length;
  }
  return 0;
}

MendedUtf8 MendUtf8(std::string_view bytes) {
  MendedUtf8 out;
  out.text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8SequenceLength(bytes, i);
    if (n == 0) {
      out.text.append(kReplacement);
      out.exact = false;
      ++i;
      continue;
    }
    out.text.append(bytes.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace morval
