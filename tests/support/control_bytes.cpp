/*
 * Walks the text one UTF-8 sequence at a time and reports the first that is malformed or decodes
 * to a character in Acts.
 */
#include "support/control_bytes.h"

#include <cstdio>

namespace morval::test {
namespace {

// The length of the UTF-8 sequence at `i` and its code point; 0 when it is no valid one.
std::size_t DecodeAt(std::string_view text, std::size_t i, char32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  // Leads 0x80 to 0xBF are continuation bytes, and C0 and C1 could only begin overlong forms, so
  // all give 0.
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  // The mask keeps the lead's payload bits, 0x1F for length 2. For C3 A9 that gives 3, then (3 <<
  // 6) | 0x29 = 0xE9.
  code = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(k) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool Acts(char32_t c) {
  return (c < 0x20 && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string FirstActingBytes(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const std::size_t length = DecodeAt(text, i, code);
    if (length == 0 || Acts(code)) {
      std::string where = "at " + std::to_string(i) + ":";
      // A malformed sequence has no length, so just its first byte is printed.
      for (std::size_t k = i; k < text.size() && k < i + (length == 0 ? 1 : length); ++k) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(text[k]));
        where += hex;
      }
      return where;
    }
    i += length;
  }
  return "";
}

}  // namespace morval::test
