#pragma once
// Signals and the terminal. SIGINT is Ctrl-Break in both modes. While the terminal is in
// use, SIGTERM and SIGHUP ask the program to end: the terminal device acts on them at its
// next call (giving the terminal back through the exit cleanups, exit code 128 + the
// signal); a program busy elsewhere is ended from a timer two seconds later with the
// terminal restored by async-signal-safe writes. Crash signals restore the terminal the
// same way and are then raised again.
#include <cstddef>
#include <string_view>

struct termios;

namespace morval::terminal {

// SIGINT raises the Ctrl-Break flag; reads and writes are interrupted, not restarted.
void InstallBreakHandler();

// Installs SIGINT, SIGTERM, SIGHUP and the crash signals (before ncurses starts, so that
// it keeps its hands off them). `saved` is put back on standard input, and the bytes of
// SetTerminalRestore written, when a crash or a signal the program cannot wait for ends it.
void InstallTerminalSignals(const termios& saved);
void SetTerminalRestore(std::string_view restore);  // at most 256 bytes
// The terminal has been given back normally: the signal handlers no longer touch it.
void TerminalReleased();

// Ends the program for a pending SIGTERM or SIGHUP, through the exit cleanups.
void ActOnTerminationSignal();

}  // namespace morval::terminal
