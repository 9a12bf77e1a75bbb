#pragma once
// Command-line mode: list the entries that match a pattern, change the attributes of the
// matching files by switches ("+R", "-H", ...), or search the whole drive ("/F").
// Everything goes to standard output.
#include <string>
#include <vector>

namespace morval {

struct Program;

// `params` are the program's own parameters (code page 437), at least one. Output goes
// to program.out; when that is unset or the console, standard output is bound for the
// run. Answers the exit code: 0 (also when nothing matches), or the status of the first
// failure, named on standard error: a failed attribute change, a drive prefix that could
// not be entered ("Disk Not ready "), a search whose drive, disk or directory is not
// there, a folder the find passed over.
int RunCommandLine(Program& program, const std::vector<std::string>& params);

// The second line of the banner: the maker and the years.
inline constexpr const char* kBannerMaker = "MORVAL for Linux (c) 1989-2026 The MORVAL developers";

}  // namespace morval
