#include "platform/host/host_dosattrib.h"

#include <cstdio>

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

// Reads little-endian words, each aligned as NDR aligns it; fails past the end.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  void Seek(std::size_t pos) { pos_ = pos; }
  void Align(std::size_t to) { pos_ = (pos_ + to - 1) / to * to; }
  std::size_t pos() const { return pos_; }
  std::optional<std::uint32_t> Word(std::size_t bytes) {
    Align(bytes);
    if (pos_ + bytes > data_.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(data_[pos_ + i])} << (8 * i);
    pos_ += bytes;
    return value;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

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

std::optional<std::uint32_t> ParseRecord(std::string_view value, std::size_t after_text) {
  Reader reader(value);
  reader.Seek(after_text);
  const auto version = reader.Word(2);
  reader.Align(4);
  const auto level = reader.Word(2);
  if (!version || !level || *version != *level) return std::nullopt;
  reader.Align(4);
  const std::size_t record = reader.pos();
  for (const RecordLayout& layout : kLayouts) {
    if (layout.version != *version) continue;
    if (layout.has_valid_flags) {
      const auto flags = reader.Word(4);
      if (!flags || (*flags & kValidAttrib) == 0) return std::nullopt;
    }
    reader.Seek(record + layout.attrib_offset);
    return reader.Word(4);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> Parse(std::string_view value) {
  const std::size_t nul = value.find('\0');
  const std::string_view text = value.substr(0, nul);
  const bool text_alone = nul == std::string_view::npos || nul + 1 >= value.size();
  if (text_alone) return ParseHex(text);
  // A record that cannot be read still leaves the text it began with, if any.
  if (const auto attrib = ParseRecord(value, nul + 1)) return attrib;
  return ParseHex(text);
}

std::string FormatText(std::uint32_t attributes) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(attributes));
  return text;
}

}  // namespace morval::host::dosattrib
