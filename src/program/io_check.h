#pragma once
// The guard after an operation that must not fail: a failure is a run-time error stop,
// named on standard error by what was being done ("cannot read directory A:\SUB").
#include <string>
#include <string_view>

#include "platform/dos/disk_services.h"
#include "platform/dos/runtime_error.h"
#include "platform/dos/status.h"

namespace morval {

// `subject` says what failed: "cannot change to directory A:\SUB".
void IoCheck(Status status, std::string_view subject, SourceLocation where = SourceLocation::current());
// A change of directory that must succeed; a failure names the directory in full.
void ChangeDirOrStop(Dos& dos, std::string_view path, SourceLocation where = SourceLocation::current());
// Changes reach every disk before the program goes on, or it stops.
void FlushAllOrStop(Dos& dos, SourceLocation where = SourceLocation::current());

// `path` as a whole DOS name with its drive: "A:\DOCS\README.TXT" for "README.TXT" in
// A:\DOCS, "A:\SUB" for "\SUB" on A:, "Q:*.*" as it stands.
std::string QualifiedName(const Dos& dos, std::string_view path);

}  // namespace morval
