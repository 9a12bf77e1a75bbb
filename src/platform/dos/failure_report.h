#pragma once
// The line on standard error by which every failure is named, in the GNU form
// "morval: A:\DOCS\README.TXT: disk is write-protected", and the words for each status.
// Standard output keeps the program's own texts; this line is for the user whose output
// is redirected, and for the script that reads the exit code.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/status.h"

namespace morval {

// "disk is write-protected" for 150, from the status table; "status N" for a number that
// has no reason there.
std::string StatusReason(Status status);

// "morval: SUBJECT: REASON" and a line end on standard error; SUBJECT in code page 437.
void ReportFailure(std::string_view subject, std::string_view reason);
void ReportFailure(std::string_view subject, Status status);
// "morval: TEXT" and a line end, TEXT in code page 437: a note with no subject.
void ReportNote(std::string_view text);
// The same with a host path (UTF-8) as the subject; its control bytes are shown as "?".
void ReportHostFailure(std::string_view utf8_subject, std::string_view reason);

// While the browser has the terminal, a line on standard error would land in its screen:
// from now on the lines wait, and are written when the program ends, after the terminal
// is given back (the call registers that exit cleanup; call it before the terminal's own).
void HoldFailureReportsUntilExit();

// The reason of a failed write to a descriptor, in the C library's words.
std::string ErrnoReason(int error_number);

}  // namespace morval
