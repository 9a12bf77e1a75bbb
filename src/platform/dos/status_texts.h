#pragma once
// The one table of what each status is called: the command line's words for a failed
// change (the browser's for a failed search), the browser's for a failed change (F3),
// and the reason on standard error and in --help's list of exit codes.
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos/status.h"

namespace morval {

struct StatusTexts {
  DosStatusCode status;
  std::string_view command_line;  // empty: the report line leaves column 17 blank
  std::string_view f3;            // empty: "Error NNN..."
  std::string_view reason;        // empty: no run ends with it
};

// In rising order of status.
std::span<const StatusTexts> StatusTextTable();
// nullptr for a status the table does not hold.
const StatusTexts* StatusTextsOf(DosStatusCode status);

}  // namespace morval
