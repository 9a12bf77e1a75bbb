#pragma once
// Signals in both modes. SIGINT is Ctrl-Break. SIGTERM, SIGHUP and SIGQUIT ask the program
// to end: their handlers note the signal (program_exit.h) and the program acts on it at
// its next look at Ctrl-Break or its next wait for a key, through the exit cleanups, and
// then ends by the signal. A program busy elsewhere is ended from a timer two seconds
// later (with the terminal restored by async-signal-safe writes), unless one entry's
// change is under way (SignalsHeld), which the end waits for. Every handler also writes a
// byte to a pipe, so that a wait for a key wakes for a signal without a timer.
#include <cstddef>
#include <string_view>

struct termios;

namespace morval::terminal {

// Command-line mode: SIGINT, SIGTERM, SIGHUP and SIGQUIT. Reads and writes are
// interrupted, not restarted.
void InstallCommandLineSignals();

// Interactive mode: the same, with SIGWINCH and the crash signals. `saved` is put back
// on standard input, and the bytes of SetTerminalRestore written, when a crash or a signal
// the program cannot wait for ends it.
void InstallTerminalSignals(const termios& saved);
void SetTerminalRestore(std::string_view restore);  // at most 256 bytes
// The terminal has been given back normally: the signal handlers no longer touch it.
void TerminalReleased();

// Readable when a signal has come since the last DrainSignalWakeups.
int SignalWakeFd();
void DrainSignalWakeups();
// True once after the window's size changed.
bool TakeResize();

}  // namespace morval::terminal
