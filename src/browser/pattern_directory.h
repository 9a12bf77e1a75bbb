#pragma once
// The directory part of a file pattern: everything up to its last "\" or "/", or its drive
// prefix "X:" alone. "SUB\*.TXT" gives "SUB\", "A:\DOS\*.COM" gives "A:\DOS\", "A:*.*"
// gives "A:", "*.TXT" gives "". A match's bare name appended to it addresses that match.
#include <string_view>

namespace morval {

inline std::string_view PatternDirectory(std::string_view pattern) {
  const std::size_t last_separator = pattern.find_last_of("\\/");
  if (last_separator != std::string_view::npos) return pattern.substr(0, last_separator + 1);
  if (pattern.size() >= 2 && pattern[1] == ':') return pattern.substr(0, 2);
  return {};
}

}  // namespace morval
