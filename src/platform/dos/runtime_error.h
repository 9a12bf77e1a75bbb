#pragma once
// The run-time error stop: standard output is flushed, "Runtime error NNN at SSSS:OOOO."
// is written to it, and the status is the exit code. The code position comes from the
// caller's source location, so one failing place always gives the same position.
#include <functional>
#include <string>
#include <string_view>
#include <version>

#include "platform/dos/status.h"

#if defined(__cpp_lib_source_location)
#include <source_location>
namespace morval {
using SourceLocation = std::source_location;
}  // namespace morval
#else
// clang 14 over libstdc++ (the fuzz build) has no std::source_location; the builtins
// give the same call-site file and line.
namespace morval {
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
  constexpr const char* file_name() const { return file; }
  constexpr unsigned line() const { return line_number; }
  const char* file;
  unsigned line_number;
};
}  // namespace morval
#endif

namespace morval {

// Before the line on standard output, "morval: SUBJECT: REASON" on standard error names
// what failed ("cannot read directory A:\SUB"); the reason is the status's own words
// unless given.
[[noreturn]] void RuntimeErrorStop(Status status, std::string_view subject,
                                   SourceLocation where = SourceLocation::current());
[[noreturn]] void RuntimeErrorStop(Status status, std::string_view subject, std::string_view reason,
                                   SourceLocation where = SourceLocation::current());
// "Runtime error 003 at 1A2B:0042." without the line end.
std::string RuntimeErrorLine(Status status, SourceLocation where);

// What the stop writes on standard output in place of that line (a JSON run ends its
// report with its summary there); empty: the line. The writer is called once, after the
// exit cleanups, and must not stop the program itself.
void SetRuntimeErrorEnding(std::function<void(Status)> ending);

}  // namespace morval
