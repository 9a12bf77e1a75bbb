#include "platform/console/json_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/dos/utf8_text.h"

namespace morval {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\\ufffd";

// The short escapes JSON has; every other control character is written \u00XX.
char ShortEscape(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
  }
}

// 1 for the bytes a JSON string holds as they are: printable ASCII but the quote and the
// backslash.
constexpr auto kPlainBytes = [] {
  std::array<unsigned char, 256> plain{};
  for (unsigned c = 0x20; c < 0x7F; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

bool IsPlainByte(unsigned char c) { return kPlainBytes[c] != 0; }

// \n, \" ... or \u00XX at `at`.
char* PutEscape(char* at, unsigned char c) {
  *at++ = '\\';
  if (const char e = ShortEscape(c)) {
    *at++ = e;
    return at;
  }
  std::memcpy(at, "u00", 3);
  at[3] = kHex[c >> 4];
  at[4] = kHex[c & 0xF];
  return at + 5;
}

constexpr std::uint64_t kOnes = ~std::uint64_t{0} / 255;
constexpr std::uint64_t kHigh = kOnes * 0x80;

// The code point a valid sequence of two or three bytes at `at` stands for.
char32_t CodePointOf(std::string_view utf8, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[at + k])); };
  if (length == 2) return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
  return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
}

// Characters valid in JSON that still act where the stream is shown or split: the C1
// controls (U+009B is CSI on many terminals), the line and paragraph separators (where
// a line reader splits a record) and the bidirectional overrides and isolates (which
// reorder what a terminal shows). They go out as \uXXXX.
bool ActsWhereShown(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

char* PutCodePointEscape(char* at, char32_t c) {
  *at++ = '\\';
  *at++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *at++ = kHex[(c >> shift) & 0xF];
  return at;
}

bool HasZeroByte(std::uint64_t word) { return ((word - kOnes) & ~word & kHigh) != 0; }

// Whether any of the eight bytes of `word` is more than a byte to copy: below 0x20, above
// 0x7E, a quote or a backslash.
bool NeedsWork(std::uint64_t word) {
  const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
  const std::uint64_t above = ((word + kOnes) | word) & kHigh;
  return (below | above) != 0 || HasZeroByte(word ^ (kOnes * '"')) || HasZeroByte(word ^ (kOnes * '\\'));
}

}  // namespace

namespace {

// Whether any of the sixteen bytes at `at` is more than a byte to copy. As signed bytes,
// those past ASCII are below the space with the controls.
bool SixteenNeedWork(const char* at) {
  using Bytes = signed char __attribute__((vector_size(16)));
  Bytes v;
  std::memcpy(&v, at, 16);
  const Bytes work = (v < ' ') | (v == 0x7F) | (v == '"') | (v == '\\');
  std::uint64_t halves[2];
  std::memcpy(halves, &work, 16);
  return (halves[0] | halves[1]) != 0;
}

}  // namespace

bool IsJsonPlain(std::string_view text) {
  const std::size_t n = text.size();
  if (n >= 16) {  // sixteen bytes at a time, the last sixteen overlapping the ones before
    for (std::size_t i = 0; i + 16 < n; i += 16)
      if (SixteenNeedWork(text.data() + i)) return false;
    return !SixteenNeedWork(text.data() + n - 16);
  }
  if (n >= 8) {  // a name: two words that may overlap, looked at as one block
    char block[16];
    std::memcpy(block, text.data(), 8);
    std::memcpy(block + 8, text.data() + n - 8, 8);
    return !SixteenNeedWork(block);
  }
  // A byte a table, without a branch for each.
  unsigned char all = 1;
  for (const char c : text) all &= kPlainBytes[static_cast<unsigned char>(c)];
  return all != 0;
}

namespace {

// Where the plain ASCII from `i` on ends: sixteen bytes at a time, then eight, then one,
// since names and paths are nearly all of it.
std::size_t SkipPlain(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  while (i + 16 <= n && !SixteenNeedWork(text.data() + i)) i += 16;
  for (std::uint64_t word; i + 8 <= n; i += 8) {
    std::memcpy(&word, text.data() + i, 8);
    if (NeedsWork(word)) break;
  }
  while (i < n && IsPlainByte(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace

char* PutJsonStringBody(char* at, std::string_view utf8) {
  std::size_t i = 0;
  while (true) {
    // A run that goes out as it is: plain ASCII and characters past it that act nowhere.
    const std::size_t run_start = i;
    for (i = SkipPlain(utf8, i); i < utf8.size() && static_cast<unsigned char>(utf8[i]) >= 0x80; i = SkipPlain(utf8, i)) {
      const Utf8Step step = NextUtf8Step(utf8, i);
      if (!step.valid || (step.length <= 3 && ActsWhereShown(CodePointOf(utf8, i, step.length)))) break;
      i += step.length;
    }
    std::memcpy(at, utf8.data() + run_start, i - run_start);
    at += i - run_start;
    if (i == utf8.size()) return at;
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      at = PutEscape(at, c);
      ++i;
      continue;
    }
    const Utf8Step step = NextUtf8Step(utf8, i);
    if (step.valid) {
      at = PutCodePointEscape(at, CodePointOf(utf8, i, step.length));
    } else {
      std::memcpy(at, kReplacement.data(), kReplacement.size());
      at += kReplacement.size();
    }
    i += step.length;
  }
}

void AppendJsonString(std::string& out, std::string_view utf8) {
  const std::size_t at = out.size();
  out.resize(at + JsonStringBodyRoom(utf8.size()) + 2);
  char* const begin = out.data() + at;
  char* end = begin;
  *end++ = '"';
  end = PutJsonStringBody(end, utf8);
  *end++ = '"';
  out.resize(at + static_cast<std::size_t>(end - begin));
}

void JsonObject::Key(std::string_view key) {
  // "{}" becomes {"KEY": ; a closed {...} becomes {...,"KEY":  -- made in one piece.
  char piece[64];
  std::size_t n = 0;
  const bool first = text_.size() == 2;
  if (!first) piece[n++] = ',';
  piece[n++] = '"';
  const std::size_t room = std::min(key.size(), sizeof piece - n - 2);
  std::memcpy(piece + n, key.data(), room);
  n += room;
  piece[n++] = '"';
  piece[n++] = ':';
  text_.pop_back();
  text_.append(piece, n);
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view utf8) {
  Key(key);
  AppendJsonString(text_, utf8);
  text_.append("}");
  return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::int64_t number) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return AddJson(key, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

JsonObject& JsonObject::Add(std::string_view key, bool value) { return AddJson(key, value ? "true" : "false"); }

JsonObject& JsonObject::Add(std::string_view key, const JsonObject& inner) { return AddJson(key, inner.Text()); }

JsonObject& JsonObject::AddNull(std::string_view key) { return AddJson(key, "null"); }

JsonObject& JsonObject::AddStrings(std::string_view key, const std::vector<std::string_view>& strings) {
  return AddJson(key, JsonStrings(strings));
}

JsonObject& JsonObject::AddJson(std::string_view key, std::string_view json) {
  Key(key);
  text_.append(json).append("}");
  return *this;
}

JsonObject& JsonObject::AddFields(std::string_view fields) {
  text_.pop_back();
  if (text_.size() > 1) text_.append(",");
  text_.append(fields).append("}");
  return *this;
}

std::string JsonStrings(const std::vector<std::string_view>& strings) {
  std::string text = "[";
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i > 0) text.push_back(',');
    AppendJsonString(text, strings[i]);
  }
  text.push_back(']');
  return text;
}

}  // namespace morval
