/*
 * The break, termination and resize handlers record their event and then wake the reader through a
 * non-blocking pipe, leaving the real work to ordinary code. Crashes and forced exits cannot wait
 * for that, so their handlers give the terminal back themselves from static copies of the restore
 * bytes and the saved termios. SetTerminalRestore should run before InstallTerminalSignals, or an
 * early crash finds no bytes to write. TerminalReleased ends the handlers' claim on the terminal.
 */
#include "platform/terminal/terminal_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/dos/program_exit.h"

namespace morval::terminal {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL};
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr unsigned kForcedExitSeconds = 2;

char g_restore[256];
std::size_t g_restore_length = 0;
struct termios g_saved_termios;
volatile sig_atomic_t g_terminal_active = 0;
volatile sig_atomic_t g_resized = 0;
int g_wake[2] = {-1, -1};
struct sigaction g_previous[NSIG];

// Async-signal-safe: write(2) and tcsetattr(3) only.
void RestoreTerminalFromSignal() {
  if (!g_terminal_active) return;
  // Cleared before the writes, so that a crash signal arriving during them does not start the
  // restore again.
  g_terminal_active = 0;
  std::size_t done = 0;
  while (done < g_restore_length) {
    const ssize_t n = write(STDOUT_FILENO, g_restore + done, g_restore_length - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
}

void Wake() {
  if (g_wake[1] < 0) return;
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const char byte = 1;
  (void)!write(g_wake[1], &byte, 1);  // a full pipe has woken the reader already
  errno = saved;
}

void OnBreak(int) {
  RaiseBreak();
  Wake();
}

void OnTermination(int sig) {
  if (Exiting()) return;  // the program is ending already
  RaiseTermination(sig);
  Wake();
  alarm(kForcedExitSeconds);
}

void OnForcedExit(int) {
  const int sig = PendingTermination();
  if (sig == 0 || Exiting()) return;
  // A change under way must not be cut short, so the exit is handed to its release and the
  // terminal stays as it is.
  if (SignalsAreHeld()) {
    EndWhenReleased();
    return;
  }
  RestoreTerminalFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
  // Reached only if raise returns; SIGTERM, for example, gives 128 + 15 = 143.
  _exit(128 + sig);
}

void OnResize(int) {
  g_resized = 1;
  Wake();
}

void OnCrash(int sig) {
  RestoreTerminalFromSignal();
  // With the earlier action back and SA_NODEFER leaving the signal unblocked, raise delivers it at
  // once to that action.
  sigaction(sig, &g_previous[sig], nullptr);
  raise(sig);
}

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, &g_previous[sig]);
}

void OpenWakePipe() {
  if (g_wake[0] >= 0) return;
  if (pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
}

}  // namespace

void InstallCommandLineSignals() {
  OpenWakePipe();
  Install(SIGINT, OnBreak, 0);
  for (int sig : kTerminationSignals) Install(sig, OnTermination, 0);
  Install(SIGALRM, OnForcedExit, 0);
}

void SetTerminalRestore(std::string_view restore) {
  g_restore_length = std::min(restore.size(), sizeof g_restore);
  std::memcpy(g_restore, restore.data(), g_restore_length);
}

void InstallTerminalSignals(const termios& saved) {
  // The settings must be in place before the flag is set, since a handler that sees the flag uses
  // them.
  g_saved_termios = saved;
  g_terminal_active = 1;
  InstallCommandLineSignals();
  Install(SIGWINCH, OnResize, SA_RESTART);
  for (int sig : kCrashSignals) Install(sig, OnCrash, SA_NODEFER);
}

void TerminalReleased() { g_terminal_active = 0; }

int SignalWakeFd() { return g_wake[0]; }

void DrainSignalWakeups() {
  char buf[64];
  // The pipe is non-blocking, so read fails once it is empty and the loop ends instead of hanging.
  while (g_wake[0] >= 0 && read(g_wake[0], buf, sizeof buf) > 0) {}
}

bool TakeResize() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}

}  // namespace morval::terminal
