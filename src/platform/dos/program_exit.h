#pragma once
// The ways the program ends. Whatever holds an outside resource (the terminal, an image
// with pending changes) registers a cleanup that runs first, on every way out.
//
// The cleanups run one at a time, each taken from the shared list before it runs. An exit
// begun inside a cleanup (a failed write, say) runs the ones still listed and then ends
// the process with its own code; a signal that asks the program to end while the
// cleanups run is ignored: the program is ending already.
#include <atomic>
#include <functional>

namespace morval {

// Runs the cleanups in reverse order of registration, then ends the process.
[[noreturn]] void ExitProgram(int code);
// Runs the cleanups, then ends the process by `sig` (its default action: a core for
// SIGQUIT), so that the parent sees the signal.
[[noreturn]] void ExitBySignal(int sig);
// A harness that drives the program in-process (the fuzz targets) ends a run here
// instead of ending the process; the hook must not return (it throws).
void SetExitHook(void (*hook)(int code));
// Returns an id for RemoveExitCleanup.
int AddExitCleanup(std::function<void()> cleanup);
void RemoveExitCleanup(int id);
// Runs every cleanup now (for a fatal signal, which ends the process itself afterwards).
void RunExitCleanups();
// True once the cleanups have begun to run.
bool Exiting();

// Ctrl-Break: a SIGINT handler (or the terminal's key reader) raises the flag; the console
// and the DOS layer look at it after writes, while reading keys and between disk calls.
void RaiseBreak();
bool BreakRaised();
// A signal that asks the program to end (SIGTERM, SIGHUP, SIGQUIT), noted by its handler
// (async-signal-safe) and acted on where Ctrl-Break is.
void RaiseTermination(int sig);
int PendingTermination();  // 0 when none
// Ends the program by a pending termination signal (unless the cleanups run or the
// signals are held); the terminal's key wait calls it.
void CheckTermination();
// A pending termination signal ends the program by it (through the cleanups); a raised
// Ctrl-Break writes "^C" and a line break on the program's output and exits with 255.
// While the cleanups run, neither acts.
void CheckBreak();
// What CheckBreak writes before it ends the program (the console's or standard output's writer).
void SetBreakEcho(std::function<void()> echo);

// Held while one entry or host file is changed, so that the change is whole or not made:
// the signals that ask the program to end are only noted meanwhile (their handlers do no
// more than that), and a forced end that comes due waits until the last hold is let go.
// Nests; costs no system call.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};
// For a signal handler: true while a SignalsHeld lives.
bool SignalsAreHeld();
// For a signal handler whose forced end found the signals held: the end is made as the
// last hold is let go (by ExitBySignal of the pending signal).
void EndWhenReleased();

}  // namespace morval
