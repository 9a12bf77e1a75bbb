#pragma once
// The directory a search pattern's directory part (DirectoryPart: "SUB\" of "SUB\*.TXT",
// "\DOS\" of "\DOS\*.COM") names from a given directory, and the drive a pattern names.
// A "/" counts as "\", as everywhere in the DOS layer.
#include <string>
#include <string_view>

#include "platform/dos/disk_services.h"
#include "platform/dos/status.h"

namespace morval {

// A directory part that starts at the root names the same directory from everywhere.
bool IsRootedDirectory(std::string_view directory_part);
// The directory `directory_part` names when taken from `from` (a whole "C:\X\Y" text):
// "C:\X\Y\SUB" for "SUB\", "C:\DOS" for "\DOS\", "C:\X" for "..\"; "." and ".." folded.
std::string JoinDirectoryText(std::string_view from, std::string_view directory_part);

// A colon anywhere in `pattern` makes its first character a drive letter: `root` becomes
// that letter and ":\", the first two characters of `pattern` are dropped, whatever they
// are, and the answer is ChangeDir's on `root`. Without a colon nothing changes (0).
Status EnterPatternDrive(Dos& dos, std::string& pattern, std::string& root);
// The line on standard error beside "Disk Not ready ": "morval: drive Q: no such drive"
// for the `root` ("Q:\") that could not be entered.
void ReportDriveNotReady(std::string_view root, Status status);

}  // namespace morval
