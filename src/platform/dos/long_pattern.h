#pragma once
// Patterns on long names, as a newer system matches them: "*" any run of characters
// (dots too), "?" one character, a trailing ".*" that may match nothing (so "*.*" is
// every name, "read*.*" takes "readme"), letters compared as their upper case. A
// pattern matches an entry when it matches its long name or its 8.3 alias.
//
//   LongPattern p("*.jpeg");
//   p.Matches("Holiday at the beach.jpeg")  // true
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/dos_types.h"

namespace morval {

// `utf8` with every letter as its capital, code point by code point: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic, as the up-case tables of FAT and exFAT map them
// (the simple mapping; "ß" stays itself). Bytes that are no UTF-8 count as U+FFFD.
std::u32string FoldForMatch(std::string_view utf8);

class LongPattern {
 public:
  explicit LongPattern(std::string_view utf8_pattern);
  bool Matches(std::string_view utf8_name) const;
  // An entry, by its long name (where it has one) or by its 8.3 `alias` (code page 437).
  bool MatchesEntry(const std::optional<LongName>& long_name, std::string_view alias) const;

 private:
  std::u32string pattern_;
};

}  // namespace morval
