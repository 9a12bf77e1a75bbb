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

Utf8Step NextUtf8Step(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<std::uint8_t>(bytes[i]);
  if (lead < 0x80) return {1, true};
  for (const LeadRule& rule : kLeadRules) {
    if (lead < rule.first || lead > rule.last) continue;
    // The bytes that still fit the sequence; the first that does not is not taken.
    std::size_t k = 1;
    for (; k < rule.length && i + k < bytes.size(); ++k) {
      const auto b = static_cast<std::uint8_t>(bytes[i + k]);
      const bool fits = k == 1 ? b >= rule.second_low && b <= rule.second_high : IsContinuation(b);
      if (!fits) break;
    }
    return {k, k == rule.length};
  }
  return {1, false};
}

MendedUtf8 MendUtf8(std::string_view bytes) {
  MendedUtf8 out;
  out.text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    // A run of ASCII, most names whole, goes in at once.
    std::size_t ascii = i;
    while (ascii < bytes.size() && static_cast<std::uint8_t>(bytes[ascii]) < 0x80) ++ascii;
    out.text.append(bytes.substr(i, ascii - i));
    i = ascii;
    if (i == bytes.size()) break;
    const Utf8Step step = NextUtf8Step(bytes, i);
    if (step.valid) {
      out.text.append(bytes.substr(i, step.length));
    } else {
      out.text.append(kReplacement);
      out.exact = false;
    }
    i += step.length;
  }
  return out;
}

}  // namespace morval
