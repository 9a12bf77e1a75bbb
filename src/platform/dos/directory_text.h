#pragma once
// The directory a search pattern's directory part (DirectoryPart: "SUB\" of "SUB\*.TXT",
// "\DOS\" of "\DOS\*.COM") names from a given directory, as a whole "C:\X\Y" text.
// A "/" counts as "\", as everywhere in the DOS layer.
#include <string>
#include <string_view>

namespace morval {

// A directory part that starts at the root names the same directory from everywhere.
bool IsRootedDirectory(std::string_view directory_part);
// The directory `directory_part` names when taken from `from` (a whole "C:\X\Y" text):
// "C:\X\Y\SUB" for "SUB\", "C:\DOS" for "\DOS\", "C:\X" for "..\"; "." and ".." folded.
std::string JoinDirectoryText(std::string_view from, std::string_view directory_part);

}  // namespace morval
