#pragma once
namespace morval {
// The program's entry: host options, drives, then the program's own start-up.
int Main(int argc, char** argv);
}  // namespace morval
