#pragma once
// The drive a search pattern names (the directory its directory part names is
// platform/dos/directory_text.h).
#include <string>
#include <string_view>

#include "platform/dos/directory_text.h"
#include "platform/dos/disk_services.h"
#include "platform/dos/status.h"

namespace morval {

// A colon anywhere in `pattern` makes its first character a drive letter: `root` becomes
// that letter and ":\", the first two characters of `pattern` are dropped, whatever they
// are, and the answer is ChangeDir's on `root`. Without a colon nothing changes (0).
Status EnterPatternDrive(Dos& dos, std::string& pattern, std::string& root);
// The line on standard error beside "Disk Not ready ": "morval: drive Q: no such drive"
// for the `root` ("Q:\") that could not be entered.
void ReportDriveNotReady(std::string_view root, Status status);

}  // namespace morval
