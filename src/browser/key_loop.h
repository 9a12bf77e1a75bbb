#pragma once
// One cycle of the browser, for RunBrowser and for tests: the whole screen is drawn, then
// the loop waits for a function key it knows and runs its command.
namespace morval {

struct Program;

// Listing of Wildcard in the current directory and the command bar below it.
void DrawMainScreen(Program& program);
// Waits until a function key with a command arrives; answers its scan code. Every other
// key is dropped without a redraw.
int WaitForCommandKey(Program& program);
// Runs the command of a scan code that WaitForCommandKey answered.
void RunCommandOf(Program& program, int scan_code);
// F4: a line end in the bar window, back to the start directory (guarded), exit code 0.
[[noreturn]] void ExitBrowser(Program& program);

}  // namespace morval
