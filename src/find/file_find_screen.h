#pragma once
// F8 of the browser: the drive-wide find on a cleared full screen.
namespace morval {

struct Program;

// Asks for a name, runs the find there and waits for a key; the key loop redraws after.
void FileFindScreen(Program& program);

}  // namespace morval
