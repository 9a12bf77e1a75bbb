#pragma once
// The guard after an operation that must not fail. A failure stops the program:
// standard output is flushed, "Runtime error NNN at SSSS:OOOO." is written to it, and
// the status is the exit code.
#include <source_location>
#include <string>

#include "platform/status.h"

namespace morval {

void IoCheck(Status status, std::source_location where = std::source_location::current());
[[noreturn]] void RuntimeErrorStop(Status status, std::source_location where = std::source_location::current());
// "Runtime error 003 at 1A2B:0042." without the line end.
std::string RuntimeErrorLine(Status status, std::source_location where);

}  // namespace morval
