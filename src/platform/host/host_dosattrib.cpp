#include "platform/host/host_dosattrib.h"

#include <iterator>

namespace morval::host::dosattrib {
namespace {

constexpr std::uint32_t kValidAttrib = 0x1;  // XATTR_DOSINFO_ATTRIB

// Where the attribute word sits in each version's record, and whether a valid-flags word
// before it must say that it counts.
struct RecordLayout {
  std::uint16_t version;
  std::size_t attrib_offset;
  bool has_valid_flags;
};
constexpr RecordLayout kLayouts[] = {
    {1, 0, false},
    {2, 4, false},
    {3, 4, true},
    {4, 4, true},
    {5, 4, true},
};

constexpr std::size_t AlignUp(std::size_t pos, std::size_t to) { return (pos + to - 1) / to * to; }

std::optional<std::uint32_t> WordAt(std::string_view data, std::size_t pos, std::size_t bytes) {
  if (pos > data.size() || bytes > data.size() - pos) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(data[pos + i])} << (8 * i);
  return value;
}

void PutWord(std::string& data, std::size_t pos, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) data[pos + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

void AppendWord(std::string& data, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) data.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x21" or "21": hex digits to the end, at most eight of them.
std::optional<std::uint32_t> ParseHex(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

// The parts of a binary value: the text before its NUL, the version, and where the
// version's record and its attribute word begin. NDR aligns the version to 2 and the
// switch follows it at once (unions are aligned only in NDR64); the record is aligned to 4.
struct Binary {
  std::string_view text;
  std::uint16_t version = 0;
  std::size_t record = 0;
  const RecordLayout* layout = nullptr;
  std::uint32_t attrib = 0;
  bool attrib_valid = true;  // false: the valid flags say the word does not count
};

std::optional<Binary> ReadBinary(std::string_view value, std::size_t nul) {
  Binary b;
  b.text = value.substr(0, nul);
  const std::size_t version_at = AlignUp(nul + 1, 2);
  const auto version = WordAt(value, version_at, 2);
  const auto level = WordAt(value, version_at + 2, 2);
  if (!version || !level || *version != *level) return std::nullopt;
  b.version = static_cast<std::uint16_t>(*version);
  b.record = AlignUp(version_at + 4, 4);
  for (const RecordLayout& layout : kLayouts) {
    if (layout.version == b.version) b.layout = &layout;
  }
  if (!b.layout) return std::nullopt;
  if (b.layout->has_valid_flags) {
    const auto flags = WordAt(value, b.record, 4);
    if (!flags) return std::nullopt;
    b.attrib_valid = (*flags & kValidAttrib) != 0;
  }
  const auto attrib = WordAt(value, b.record + b.layout->attrib_offset, 4);
  if (!attrib) return std::nullopt;
  b.attrib = *attrib;
  return b;
}

bool IsTextAlone(std::string_view value, std::size_t nul) { return nul == std::string_view::npos || nul + 1 >= value.size(); }

// A binary value again, with its text and its record's attribute word updated: the
// alignment follows the new text's length, the record's bytes are kept as they were.
std::string RewriteBinary(std::string_view value, const Binary& b, const std::function<std::uint32_t(std::uint32_t)>& update) {
  const auto text_word = ParseHex(b.text);
  std::string out = text_word ? FormatText(update(*text_word)) : std::string(b.text);  // a text not in hex is kept
  out.push_back('\0');
  out.resize(AlignUp(out.size(), 2), '\0');
  AppendWord(out, b.version, 2);
  AppendWord(out, b.version, 2);
  out.resize(AlignUp(out.size(), 4), '\0');
  const std::size_t record = out.size();
  out.append(value.substr(b.record));
  // A word that did not count yet starts from the text's.
  const std::uint32_t old_attrib = b.attrib_valid ? b.attrib : text_word.value_or(0);
  PutWord(out, record + b.layout->attrib_offset, update(old_attrib));
  if (b.layout->has_valid_flags) PutWord(out, record, *WordAt(out, record, 4) | kValidAttrib);
  return out;
}

}  // namespace

std::optional<std::uint32_t> Parse(std::string_view value) {
  const std::size_t nul = value.find('\0');
  const std::string_view text = value.substr(0, nul);
  if (IsTextAlone(value, nul)) return ParseHex(text);
  // A record that cannot be read still leaves the text it began with, if any.
  if (const auto binary = ReadBinary(value, nul); binary && binary->attrib_valid) return binary->attrib;
  return ParseHex(text);
}

Reading Read(std::string_view value) {
  const std::size_t nul = value.find('\0');
  if (IsTextAlone(value, nul)) {
    const auto word = ParseHex(value.substr(0, nul));
    return {word, word.has_value(), word.has_value()};
  }
  return {Parse(value), IsUnderstood(value), false};
}

bool IsUnderstood(std::string_view value) {
  const std::size_t nul = value.find('\0');
  if (IsTextAlone(value, nul)) return ParseHex(value.substr(0, nul)).has_value();
  return ReadBinary(value, nul).has_value();
}

// Written for every changed file: digits by hand, not through printf's parser.
std::string FormatText(std::uint32_t attributes) {
  char text[10];
  char* begin = std::end(text);
  do {
    *--begin = "0123456789abcdef"[attributes & 0xF];
    attributes >>= 4;
  } while (attributes != 0);
  *--begin = 'x';
  *--begin = '0';
  return std::string(begin, std::end(text));
}

std::string RewriteTextAlone(std::string_view value, std::uint32_t word) {
  std::string out = FormatText(word);
  if (!value.empty() && value.back() == '\0') out.push_back('\0');  // the closing NUL it had
  return out;
}

std::optional<std::string> Rewrite(std::string_view value, const std::function<std::uint32_t(std::uint32_t)>& update) {
  const std::size_t nul = value.find('\0');
  if (IsTextAlone(value, nul)) {
    const auto word = ParseHex(value.substr(0, nul));
    if (!word) return std::nullopt;
    return RewriteTextAlone(value.substr(0, nul == std::string_view::npos ? value.size() : nul + 1), update(*word));
  }
  const auto binary = ReadBinary(value, nul);
  if (!binary) return std::nullopt;
  return RewriteBinary(value, *binary, update);
}

}  // namespace morval::host::dosattrib
