#pragma once
// The messages by which a failed search or attribute change is shown, in both modes: one
// table of the statuses and the text each mode shows for them.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/status.h"

namespace morval {

// "File not found...", "Path not found...", "Access denied ..." and "No Matches
// found..." for 2, 3, 5 and 18; empty for every other status. The command line's words
// for a failed change, and the browser's for a failed search.
std::string_view StatusMessage(DosStatusCode status);

// The browser's words for a failed change (F3), which is never silent: the messages of a
// failed search, those of the device errors a change can end with, and "Error NNN..."
// (the status's low byte) for the rest.
std::string ChangeFailureText(DosStatusCode status);

}  // namespace morval
