#include "attributes/change_matches.h"

#include "platform/dos/dos_types.h"

namespace morval {
namespace {

// A directory with another bit set (hidden, read-only, ...) is changed like a file.
bool IsPassedOver(std::uint8_t attr) { return attr == AttrVolumeLabel || attr == AttrDirectory; }

}  // namespace

bool ChangeEachMatch(Dos& dos, FindRecord& found, std::string_view directory,
                     const std::function<void(const std::string& target)>& change) {
  std::string target(directory);  // its room kept from match to match
  for (; dos.FindStatus == 0; dos.FindNextEntry(found)) {
    if (IsPassedOver(found.attr)) continue;
    target.resize(directory.size());
    target.append(found.name.str());
    change(target);
    if (dos.FindStatus != 0) return false;
  }
  return true;
}

}  // namespace morval
