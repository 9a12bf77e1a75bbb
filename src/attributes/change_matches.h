#pragma once
// The walk that changes every match of a search, for the command line's modification run
// and the browser's F3 alike.
#include <functional>
#include <string>
#include <string_view>

#include "platform/dos/disk_services.h"

namespace morval {

// Walks the matches of a search that has just found its first one into `found`. Each
// match but the volume label and the plain directories ("." and ".." among them) is
// handed to `change` as its name with `directory` (the pattern's directory part) in
// front, so that the change reaches the match and not a namesake in the current
// directory; `change` leaves its status in dos.FindStatus. Answers false when a change
// failed, true when the search ran out; dos.FindStatus holds the status that ended it.
bool ChangeEachMatch(Dos& dos, FindRecord& found, std::string_view directory,
                     const std::function<void(const std::string& target)>& change);

}  // namespace morval
