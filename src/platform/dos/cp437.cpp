/*
 * Converts text between code page 437 and UTF-8, by way of Unicode code points. Two glyph tables
 * and plain ASCII give the code point of a byte, and the reverse map is built from that same
 * function, so the two directions agree. Going out, runs of printable ASCII are copied whole and
 * other bytes are encoded singly; coming in, each sequence is decoded and looked up, with a
 * replacement for what fails.
 */
#include "platform/dos/cp437.h"

#include <cstring>

#include <array>
#include <cstring>
#include <unordered_map>

namespace morval::cp437 {
namespace {

// The glyphs of bytes 0-31, 127 and 128-255 as the PC's character ROM draws them.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

// Indexed by byte - 128, so the order is the code page's own: index 97 is byte 0xE1, the sharp s.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0'};

constexpr char32_t kHouse = U'\u2302';

// Built at the first call and never freed, so it stays usable while other static objects are being
// destroyed.
const std::unordered_map<char32_t, std::uint8_t>& ReverseTable() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<char32_t, std::uint8_t>();
    // Starts at 1 because byte 0 shows as a blank too, and emplace keeps the first entry for a
    // key: from 0, the blank would map to byte 0 instead of 0x20.
    for (unsigned b = 1; b < 256; ++b) t->emplace(ToUnicode(static_cast<std::uint8_t>(b)), static_cast<std::uint8_t>(b));
    // Look-alikes users type for the PC's own glyphs.
    t->emplace(U'\u03B2', 0xE1);  // Greek beta for sharp s
    t->emplace(U'\u03BC', 0xE6);  // Greek mu for micro sign
    return t;
  }();
  return *table;
}

// Decodes one UTF-8 sequence at text[i] and advances i past it. A malformed sequence
// gives nullopt and advances one byte, so the caller can replace it and go on.
std::optional<char32_t> DecodeOne(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // The number of continuation bytes the lead announces: 0xC3 gives 1, 0xE2 gives 2, 0xF0 gives 3.
  // A stray continuation byte such as 0x96 gives -1.
  const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
    ++i;
    return std::nullopt;
  }
  // The mask keeps the lead's payload: 5, 4 or 3 bits for 1, 2 or 3 continuation bytes. For C3 A9,
  // 0xC3 leaves 3, and 3 << 6 | 0x29 is U+00E9.
  char32_t cp = extra == 0 ? lead : (lead & (0x3Fu >> extra));
  for (int k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return std::nullopt;
    }
    cp = (cp << 6) | (c & 0x3Fu);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

}  // namespace

char32_t ToUnicode(std::uint8_t byte) {
  if (byte < 32) return kLowGlyphs[byte];
  if (byte == 127) return kHouse;
  if (byte < 128) return byte;
  return kHighGlyphs[byte - 128];
}

// Control code points and U+007F give nullopt: the map holds the glyphs of those bytes, not the
// codes themselves.
std::optional<std::uint8_t> FromUnicode(char32_t cp) {
  if (cp >= 32 && cp < 127) return static_cast<std::uint8_t>(cp);
  const auto& table = ReverseTable();
  if (auto it = table.find(cp); it != table.end()) return it->second;
  return std::nullopt;
}

// Writes no terminator; the returned end is the only record of the length. U+2592 takes the
// three-byte branch and becomes E2 96 92.
char* PutUtf8(char* at, char32_t cp) {
  if (cp < 0x80) {
    *at++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *at++ = static_cast<char>(0xC0 | (cp >> 6));
    *at++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *at++ = static_cast<char>(0xE0 | (cp >> 12));
    *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *at++ = static_cast<char>(0xF0 | (cp >> 18));
    *at++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *at++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *at++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return at;
}

void AppendUtf8(std::string& out, char32_t cp) {
  char bytes[kMaxUtf8Bytes];
  out.append(bytes, static_cast<std::size_t>(PutUtf8(bytes, cp) - bytes));
}

void AppendAsUtf8(std::string& out, std::string_view cp437_text) {
  while (!cp437_text.empty()) {
    const std::size_t run = PrintableAsciiRun(cp437_text);
    out.append(cp437_text.substr(0, run));
    // Must come before the byte at `run` is read, since a run that reaches the end leaves no such
    // byte.
    if (run == cp437_text.size()) return;
    AppendUtf8(out, ToUnicode(static_cast<std::uint8_t>(cp437_text[run])));
    // Drops the run and the one byte after it, so the loop advances even when the run is empty.
    cp437_text.remove_prefix(run + 1);
  }
}

std::string ToUtf8(std::string_view cp437_text) {
  std::string out;
  out.reserve(cp437_text.size());
  AppendAsUtf8(out, cp437_text);
  return out;
}

std::string FromUtf8(std::string_view utf8_text, char replacement) {
  std::string out;
  out.reserve(utf8_text.size());
  for (std::size_t i = 0; i < utf8_text.size();) {
    const auto cp = DecodeOne(utf8_text, i);
    if (!cp) {
      // One replacement for each byte skipped: a text ending in the cut sequence E2 96 gets two,
      // while a whole character the code page lacks gets one.
      out.push_back(replacement);
      continue;
    }
    // ASCII goes through unchanged, control characters included, where FromUnicode would refuse
    // them. A newline therefore stays 0x0A, the same byte that the glyph U+25D9 maps to.
    if (*cp < 128) {
      out.push_back(static_cast<char>(*cp));
      continue;
    }
    const auto b = FromUnicode(*cp);
    out.push_back(b ? static_cast<char>(*b) : replacement);
  }
  return out;
}

}  // namespace morval::cp437
