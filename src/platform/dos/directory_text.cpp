#include "platform/dos/directory_text.h"

#include <vector>

#include "platform/dos/dos_names.h"

namespace morval {
namespace {

// Adds the components of `path` to `chain`, folding "." and "..": ".." never climbs
// above the root.
void AppendComponents(std::vector<std::string_view>& chain, std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty()) StepAlongPath(chain, part, [&chain](std::string_view name) { return chain.push_back(name), true; });
    start = end + 1;
  }
}

}  // namespace

bool IsRootedDirectory(std::string_view directory_part) {
  return !directory_part.empty() && IsPathSeparator(directory_part.front());
}

std::string JoinDirectoryText(std::string_view from, std::string_view directory_part) {
  // `from` is "X:\..." : its first two characters name the drive.
  const std::string_view drive = from.substr(0, 2);
  std::vector<std::string_view> chain;
  if (!IsRootedDirectory(directory_part)) AppendComponents(chain, from.substr(drive.size()));
  AppendComponents(chain, directory_part);
  std::string text(drive);
  if (chain.empty()) return text + '\\';
  for (const auto part : chain) {
    text += '\\';
    text += part;
  }
  return text;
}

}  // namespace morval
