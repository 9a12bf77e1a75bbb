#pragma once
// The pure rules of DOS names: the 11-character FCB form that wildcards are matched in,
// upper-casing, and the split of a path into drive, directory and name.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morval {

// "NAME    EXT": 8 characters of name and 3 of extension, blank-padded.
using FcbName = std::array<char, 11>;

// a-z become A-Z; every other byte stays.
constexpr char UpcaseDosChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpcaseDos(std::string_view text);
// "\\" and, as everywhere in the DOS layer, "/".
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
// "." and "..": the names by which a directory is reached from itself and from its child.
constexpr bool IsDotName(std::string_view name) { return name == "." || name == ".."; }
// One step along a path of `chain`'s components: "." stays, ".." climbs back one (false at
// the top, where nothing is left to climb back), any other name goes in as `enter` takes
// it (its answer is the step's).
template <typename Chain, typename Enter>
bool StepAlongPath(Chain& chain, std::string_view part, Enter enter) {
  if (part == ".") return true;
  if (part == "..") {
    if (chain.empty()) return false;
    chain.pop_back();
    return true;
  }
  return enter(part);
}
// A pattern in FCB form: "*" fills the rest of its part with "?", the characters after a
// "*" up to the dot are ignored, each part is cut to its length. nullopt for a pattern that
// is empty or holds a character no DOS name may hold.
std::optional<FcbName> PatternToFcb(std::string_view pattern);
// An entry's name ("IO.SYS", ".", "..") in FCB form.
FcbName NameToFcb(std::string_view name);
// The name an entry's 11 stored bytes show ("IO      SYS" is "IO.SYS"; a first byte 05
// stands for E5), written at `out` (room for 12), answering its length.
std::size_t ShowStoredName(const char* stored, char* out);
// "?" matches any character, the padding blanks included.
bool MatchesFcb(const FcbName& pattern, const FcbName& name);
// The same for a reader that compares a name where it lies, place by place: the places
// the pattern fixes (those not "?") listed once, so that "*.*" costs no compare at all.
class FcbPlaces {
 public:
  explicit FcbPlaces(const FcbName& pattern) : pattern_(pattern) {
    for (std::uint8_t i = 0; i < pattern_.size(); ++i)
      if (pattern_[i] != '?') fixed_[count_++] = i;
  }
  // Whether `char_at(i)`, the name's character at place i as DOS matches it, is the
  // pattern's at every place the pattern fixes.
  template <typename CharAt>
  bool Match(CharAt char_at) const {
    for (std::size_t k = 0; k < count_; ++k)
      if (char_at(fixed_[k]) != pattern_[fixed_[k]]) return false;
    return true;
  }

 private:
  FcbName pattern_;
  std::array<std::uint8_t, 11> fixed_{};
  std::size_t count_ = 0;
};
// A directory component as the volumes see it: upper-cased and cut to 8.3, or nullopt
// when it is not a valid name (wildcards, forbidden characters, empty).
std::optional<std::string> NormalizeComponent(std::string_view component);
// A name read from a medium, taken as one component of a path, names that entry and no
// other place: it is no "." or "..", and holds no separator and no drive colon.
bool NamesOnlyItself(std::string_view name);

struct SplitPath {
  std::optional<char> drive;  // upper-case letter of an "X:" prefix
  bool absolute = false;      // begins with "\" after the prefix
  std::vector<std::string> components;  // as typed, "." and ".." included
};
// Splits at "\" ("/" counts as "\"); empty components between two separators are kept
// (they make the path invalid); one trailing separator is dropped.
SplitPath ParseDosPath(std::string_view path);
// The directory part of a path or pattern: everything up to and including the last
// separator ("SUB\" of "SUB\*.TXT", "\DOS\" of "\DOS\*.COM"); empty for a bare name.
std::string_view DirectoryPart(std::string_view path);
// Splits "A:\DOS\*.COM" into the directory part "A:\DOS\" and the last part "*.COM"; a
// drive prefix with no separator after it ("A:*.COM") is the directory part on its own.
std::pair<std::string_view, std::string_view> SplitDirectoryAndName(std::string_view path);

}  // namespace morval
