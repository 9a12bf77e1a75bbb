#pragma once
// The program's entry: the host command line, the drives, the console, then the
// program's own start-up and the choice between command-line and interactive mode.
#include <string>
#include <vector>

namespace morval {

struct Program;

int Main(int argc, char** argv);

// Start values, the text mode and the colour scheme, then the chosen mode. Returns the
// exit code of command-line mode; interactive mode does not return.
int StartProgram(Program& program, const std::vector<std::string>& params);

}  // namespace morval
