/*
 * Turns typed and stored DOS names into forms that can be compared, and cuts paths into parts.
 * Patterns and entry names both become 11 blank-padded characters, which MatchesFcb compares place
 * by place; NormalizeComponent goes through the same form and back to get an 8.3 text.
 * ParseDosPath keeps parts as typed, even empty ones, and leaves judging them to the code that
 * walks them. No state is kept between calls.
 */
#include "platform/dos/dos_names.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace morval {
namespace {

// The dot and the wildcards are absent because the functions below give them their own meaning.
constexpr std::string_view kForbidden = "\"+,/:;<=>[\\]|";

// Asked of every character of every path: a table of all 256 bytes.
constexpr std::array<bool, 256> kForbiddenBytes = [] {
  std::array<bool, 256> forbidden{};
  for (std::size_t b = 0; b < 0x20; ++b) forbidden[b] = true;
  for (const char c : kForbidden) forbidden[static_cast<unsigned char>(c)] = true;
  return forbidden;
}();

// The cast matters: where char is signed, bytes above 7F would index below the table.
bool IsForbiddenChar(char c) { return kForbiddenBytes[static_cast<unsigned char>(c)]; }

// Fills one part (name or extension) of the FCB form from `text`; false on a forbidden char.
bool FillPart(std::string_view text, char* out, std::size_t width) {
  std::size_t pos = 0;
  for (char c : text) {
    if (IsForbiddenChar(c)) return false;
    if (pos >= width) continue;  // the rest is cut, but still checked
    if (c == '*') {
      std::fill(out + pos, out + width, '?');
      pos = width;
      continue;
    }
    out[pos++] = UpcaseDosChar(c);
  }
  return true;
}

// Dot names are copied as they are, since splitting them at the dot would leave nothing but
// blanks.
FcbName DotFcb(std::string_view name) {
  FcbName fcb;
  fcb.fill(' ');
  std::copy(name.begin(), name.end(), fcb.begin());
  return fcb;
}

}  // namespace

bool NamesOnlyItself(std::string_view name) {
  return !name.empty() && !IsDotName(name) && name.find_first_of("\\/:") == std::string_view::npos;
}

std::string UpcaseDos(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), UpcaseDosChar);
  return out;
}

std::optional<FcbName> PatternToFcb(std::string_view pattern) {
  if (pattern.empty()) return std::nullopt;
  if (IsDotName(pattern)) return DotFcb(pattern);
  FcbName fcb;
  fcb.fill(' ');
  const auto dot = pattern.find('.');
  const auto name = pattern.substr(0, dot);
  const auto ext = dot == std::string_view::npos ? std::string_view{} : pattern.substr(dot + 1);
  // A second dot makes the pattern invalid.
  if (ext.find('.') != std::string_view::npos) return std::nullopt;
  if (!FillPart(name, fcb.data(), 8) || !FillPart(ext, fcb.data() + 8, 3)) return std::nullopt;
  return fcb;
}

std::size_t ShowStoredName(const char* stored, char* out) {
  std::size_t ext = 3, base = 8;
  while (ext > 0 && stored[8 + ext - 1] == ' ') --ext;
  while (base > 0 && stored[base - 1] == ' ') --base;
  // All 8 bytes are copied whatever the base length; the dot and extension then overwrite the
  // padding. "IO      SYS" has base 2 and ext 3, so the dot lands at place 2 and the length is 6.
  // No terminator is written.
  std::memcpy(out, stored, 8);
  if (base > 0 && stored[0] == '\x05') out[0] = '\xE5';
  if (ext == 0) return base;
  out[base] = '.';
  std::memcpy(out + base + 1, stored + 8, 3);
  return base + 1 + ext;
}

FcbName NameToFcb(std::string_view name) {
  if (IsDotName(name)) return DotFcb(name);
  FcbName fcb;
  fcb.fill(' ');
  // Splits at the last dot and refuses nothing, unlike PatternToFcb; parts that are too long are
  // simply cut.
  const auto dot = name.rfind('.');
  const auto base = name.substr(0, dot);
  const auto ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  for (std::size_t i = 0; i < base.size() && i < 8; ++i) fcb[i] = UpcaseDosChar(base[i]);
  for (std::size_t i = 0; i < ext.size() && i < 3; ++i) fcb[8 + i] = UpcaseDosChar(ext[i]);
  return fcb;
}

bool MatchesFcb(const FcbName& pattern, const FcbName& name) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // "A?.TXT" matches "AB.TXT", and also "A.TXT", whose second place is a blank.
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

std::optional<std::string> NormalizeComponent(std::string_view component) {
  // Tested first, because the FCB form would accept wildcards.
  if (component.find_first_of("*?") != std::string_view::npos) return std::nullopt;
  const auto fcb = PatternToFcb(component);
  if (!fcb) return std::nullopt;
  if (IsDotName(component)) return std::string(component);
  // Each part without its padding blanks.
  const auto length = [&fcb](std::size_t from, std::size_t width) {
    while (width > 0 && (*fcb)[from + width - 1] == ' ') --width;
    return width;
  };
  const std::size_t base = length(0, 8);
  const std::size_t ext = length(8, 3);
  // A name with only an extension, such as ".TXT", is refused here though PatternToFcb takes it.
  // "longfilename.text" comes out as "LONGFILE.TEX".
  if (base == 0) return std::nullopt;
  std::string name(fcb->data(), base);
  if (ext > 0) {
    name += '.';
    name.append(fcb->data() + 8, ext);
  }
  return name;
}

SplitPath ParseDosPath(std::string_view path) {
  SplitPath out;
  if (path.size() >= 2 && path[1] == ':') {
    out.drive = UpcaseDosChar(path[0]);
    path.remove_prefix(2);
  }
  if (!path.empty() && IsPathSeparator(path.front())) {
    out.absolute = true;
    path.remove_prefix(1);
  }
  // After this, "\" alone is absolute with no components: the root.
  if (!path.empty() && IsPathSeparator(path.back())) path.remove_suffix(1);
  while (!path.empty()) {
    const auto sep = std::find_if(path.begin(), path.end(), IsPathSeparator);
    out.components.emplace_back(path.begin(), sep);
    if (sep == path.end()) break;
    path.remove_prefix(static_cast<std::size_t>(sep - path.begin()) + 1);
    // The empty part is kept so that NormalizeComponent refuses it later.
    if (path.empty()) out.components.emplace_back();  // "A\\" left an empty last part
  }
  return out;
}

std::string_view DirectoryPart(std::string_view path) {
  const auto sep = path.find_last_of("\\/");
  return sep == std::string_view::npos ? std::string_view{} : path.substr(0, sep + 1);
}

std::pair<std::string_view, std::string_view> SplitDirectoryAndName(std::string_view path) {
  std::string_view dir = DirectoryPart(path);
  if (dir.empty() && path.size() >= 2 && path[1] == ':') dir = path.substr(0, 2);
  // Both views point into the caller's text, and joined they give it back whole.
  return {dir, path.substr(dir.size())};
}

}  // namespace morval
