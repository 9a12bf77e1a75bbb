// The long names of a directory's path, for any volume: each component is looked up in
// a listing of its parent, as the volume names its entries.
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/volume.h"

namespace morval {

Result<std::vector<std::string>> Volume::LongNamesOf(const DosPath& dir) {
  std::vector<std::string> names;
  DosPath parent;
  for (const std::string& part : dir) {
    MORVAL_TRY(reader, OpenDirectory(parent));
    const std::string wanted = UpcaseDos(part);
    std::string found;
    for (;;) {
      MORVAL_TRY(next, reader->Next());
      if (!next.has_value()) return Status(DosError::kPathNotFound);
      const DirEntry& e = *next;
      if ((e.attr & AttrDirectory) == 0 || UpcaseDos(e.name) != wanted) continue;
      if (const std::optional<LongName>& long_name = reader->LongNameOf(e)) {
        found = long_name->utf8;
      } else {
        cp437::AppendAsUtf8(found, e.name);
      }
      break;
    }
    names.push_back(std::move(found));
    parent.push_back(part);
  }
  return names;
}

}  // namespace morval
