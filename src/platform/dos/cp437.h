#pragma once
// Code page 437: names and screen cells are kept in it; the host speaks UTF-8.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace morval::cp437 {

// The Unicode code point shown for a CP437 byte. Bytes 1-31 and 127 are the PC's glyphs
// (smileys, arrows, the house); 0 is a blank.
char32_t ToUnicode(std::uint8_t byte);
// The CP437 byte for a code point, if the code page has it.
std::optional<std::uint8_t> FromUnicode(char32_t cp);

// Text conversion; control bytes 1-31 and 127 come out as their PC glyphs.
std::string ToUtf8(std::string_view cp437_text);
// The same, appended to `out`; printable ASCII, nearly all of any text, is copied in runs.
void AppendAsUtf8(std::string& out, std::string_view cp437_text);
// Characters the code page lacks, and bytes that are not valid UTF-8, become `replacement`.
std::string FromUtf8(std::string_view utf8_text, char replacement = '_');

// The UTF-8 encoding of one code point, appended to `out` in one piece, or written at
// `at` (room for kMaxUtf8Bytes), answering where it ends: a text of many characters is
// made in a buffer and appended at once.
inline constexpr std::size_t kMaxUtf8Bytes = 4;
void AppendUtf8(std::string& out, char32_t cp);
char* PutUtf8(char* at, char32_t cp);

// Whether any of the eight bytes of `word` is below 0x20 or above 0x7E (the bit tricks
// of "has a byte less than n" and "has a byte more than n", exact for n up to 128).
inline bool HasUnprintable(std::uint64_t word) {
  constexpr std::uint64_t kOnes = ~std::uint64_t{0} / 255;
  constexpr std::uint64_t kHigh = kOnes * 0x80;
  const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
  const std::uint64_t above = ((word + kOnes * (127 - 0x7E)) | word) & kHigh;
  return (below | above) != 0;
}

// The length of the run of printable ASCII (0x20-0x7E) at the start of `text`, which
// is the same text in UTF-8; looked at eight bytes at a time.
inline std::size_t PrintableAsciiRun(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (HasUnprintable(word)) break;
  }
  while (i < text.size() && static_cast<std::uint8_t>(text[i]) >= 0x20 && static_cast<std::uint8_t>(text[i]) < 0x7F) ++i;
  return i;
}

// Whether all of `text` is printable ASCII; a text of up to 16 bytes (an 8.3 name) is
// looked at as two words, padded with blanks.
inline bool IsPrintableAscii(std::string_view text) {
  if (text.size() > 16) return PrintableAsciiRun(text) == text.size();
  if (text.empty()) return true;  // an empty view may hold no pointer to copy from
  char padded[16];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, text.data(), text.size());
  std::uint64_t low, high;
  std::memcpy(&low, padded, 8);
  std::memcpy(&high, padded + 8, 8);
  return !HasUnprintable(low) && !HasUnprintable(high);
}

}  // namespace morval::cp437
