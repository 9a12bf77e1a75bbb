#pragma once
// The drive-wide file find: from the root of the drive, depth first in the order the
// directories store their entries, every entry that matches the pattern is reported
// under a heading naming its directory, then the total. The report goes to the
// program's text output; the drive and directory current at the call are current again
// afterwards.
#include <string_view>

#include "platform/dos/status.h"

namespace morval {

struct Program;

// `pattern` as typed (cut to 13 characters, upper-cased here; a drive prefix "X:" picks
// the drive). Answers the status of a drive prefix that could not be entered (after the
// "Disk Not ready " line), or of the first directory passed over (one that may not be
// read, 5, or that went away, 3: each is named on standard error and the rest is
// searched), otherwise 0 — also when nothing matches.
Status FindFiles(Program& program, std::string_view pattern);

}  // namespace morval
