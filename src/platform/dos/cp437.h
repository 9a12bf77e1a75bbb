#pragma once
// Code page 437: names and screen cells are kept in it; the host speaks UTF-8.
#include <cstdint>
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

// Appends the UTF-8 encoding of one code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace morval::cp437
