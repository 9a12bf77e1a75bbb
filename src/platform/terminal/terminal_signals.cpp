#include "platform/terminal/terminal_signals.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/dos/program_exit.h"

namespace morval::terminal {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL};
constexpr unsigned kForcedExitSeconds = 2;

char g_restore[256];
std::size_t g_restore_length = 0;
struct termios g_saved_termios;
volatile sig_atomic_t g_terminal_active = 0;
volatile sig_atomic_t g_termination_signal = 0;
struct sigaction g_previous[NSIG];

// Async-signal-safe: write(2) and tcsetattr(3) only.
void RestoreTerminalFromSignal() {
  if (!g_terminal_active) return;
  g_terminal_active = 0;
  std::size_t done = 0;
  while (done < g_restore_length) {
    const ssize_t n = write(STDOUT_FILENO, g_restore + done, g_restore_length - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
}

void OnBreak(int) { RaiseBreak(); }

void OnTermination(int sig) {
  g_termination_signal = sig;
  alarm(kForcedExitSeconds);
}

void OnForcedExit(int) {
  if (!g_termination_signal) return;
  RestoreTerminalFromSignal();
  _exit(128 + g_termination_signal);
}

void OnCrash(int sig) {
  RestoreTerminalFromSignal();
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

}  // namespace

void InstallBreakHandler() { Install(SIGINT, OnBreak, 0); }

void SetTerminalRestore(std::string_view restore) {
  g_restore_length = std::min(restore.size(), sizeof g_restore);
  std::memcpy(g_restore, restore.data(), g_restore_length);
}

void InstallTerminalSignals(const termios& saved) {
  g_saved_termios = saved;
  g_terminal_active = 1;
  InstallBreakHandler();
  Install(SIGTERM, OnTermination, 0);
  Install(SIGHUP, OnTermination, 0);
  Install(SIGALRM, OnForcedExit, 0);
  for (int sig : kCrashSignals) Install(sig, OnCrash, SA_NODEFER);
}

void TerminalReleased() { g_terminal_active = 0; }


void ActOnTerminationSignal() {
  const int sig = g_termination_signal;
  if (!sig) return;
  alarm(0);
  g_termination_signal = 0;  // the exit cleanups call the device again
  ExitProgram(128 + sig);
}

}  // namespace morval::terminal
