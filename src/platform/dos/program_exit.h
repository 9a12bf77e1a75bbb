#pragma once
// The ways the program ends. Whatever holds an outside resource (the terminal, an image
// with pending changes) registers a cleanup that runs first, on every way out.
#include <atomic>
#include <functional>

namespace morval {

// Runs the cleanups in reverse order of registration, then ends the process.
[[noreturn]] void ExitProgram(int code);
// A harness that drives the program in-process (the fuzz targets) ends a run here
// instead of ending the process; the hook must not return (it throws).
void SetExitHook(void (*hook)(int code));
// Returns an id for RemoveExitCleanup.
int AddExitCleanup(std::function<void()> cleanup);
void RemoveExitCleanup(int id);
// Runs every cleanup now (for a fatal signal, which ends the process itself afterwards).
void RunExitCleanups();

// Ctrl-Break: a SIGINT handler (or the terminal's key reader) raises the flag; the console
// and the DOS layer look at it after writes, while reading keys and between disk calls.
void RaiseBreak();
bool BreakRaised();
// When the flag is up: "^C" and a line break on the program's output, then exit code 255.
void CheckBreak();
// What CheckBreak writes before it ends the program (the console's or standard output's writer).
void SetBreakEcho(std::function<void()> echo);

}  // namespace morval
