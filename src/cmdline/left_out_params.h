#pragma once
// What the command line leaves out of what it was given, said on standard error (standard
// output keeps the system's texts): the pattern is read to its first 13 characters, and
// only the first two parameters are read.
#include <string>
#include <string_view>
#include <vector>

namespace morval {

// "pattern cut to 13 characters: EFI\DEBIAN\*." when `pattern` (code page 437) is longer
// than the program reads; nothing otherwise.
void SayIfPatternCut(std::string_view pattern);

// "ignoring 12 more parameters (an unquoted wildcard?)" for the parameters past the
// second: a shell that expanded *.* gives the program a file name as its pattern.
void SayIfParametersIgnored(const std::vector<std::string>& params);

}  // namespace morval
