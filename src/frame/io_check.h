#pragma once
// The guard after an operation that must not fail: a failure is a run-time error stop.
#include "platform/dos/runtime_error.h"
#include "platform/dos/status.h"

namespace morval {

void IoCheck(Status status, SourceLocation where = SourceLocation::current());

}  // namespace morval
