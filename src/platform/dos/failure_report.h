#pragma once
// The line on standard error by which every failure is named, in the GNU form
// "morval: A:\DOCS\README.TXT: disk is write-protected", and the words for each status.
// Standard output keeps the program's own texts; this line is for the user whose output
// is redirected, and for the script that reads the exit code.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/status.h"

namespace morval {

struct StatusWords {
  std::int16_t status;
  std::string_view reason;  // lower case, as GNU tools word it
};

// Every status a run can end with, in rising order.
std::span<const StatusWords> StatusWordsTable();
// "disk is write-protected" for 150; "status N" for a number the table does not hold.
std::string StatusReason(Status status);

// "morval: SUBJECT: REASON" and a line end on standard error.
void ReportFailure(std::string_view subject, std::string_view reason);
void ReportFailure(std::string_view subject, Status status);

// The reason of a failed write to a descriptor, in the C library's words.
std::string ErrnoReason(int error_number);

}  // namespace morval
