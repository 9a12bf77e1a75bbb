/*
 * Keeps the list of exit cleanups and the flags that signal handlers raise, and turns both into an
 * orderly end of the process. Handlers only store to lock-free atomics; ordinary code later polls
 * them through CheckBreak or CheckTermination, which run the cleanups from the back of the list
 * and end the process. A live SignalsHeld makes those polls return without acting.
 */
#include "platform/dos/program_exit.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace morval {
namespace {

struct Cleanup {
  int id;
  std::function<void()> run;
};

// Allocated once and never destroyed, so the list stays usable while static objects are torn down.
std::vector<Cleanup>& Cleanups() {
  static auto* list = new std::vector<Cleanup>();
  return *list;
}

std::atomic<bool> g_break{false};
std::atomic<bool> g_exiting{false};
std::atomic<int> g_termination{0};
std::atomic<int> g_holds{0};
std::atomic<bool> g_end_when_released{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "signal handlers use these");
void (*g_exit_hook)(int) = nullptr;
std::function<void()>& BreakEcho() {
  static auto* echo = new std::function<void()>();
  return *echo;
}

}  // namespace

int AddExitCleanup(std::function<void()> cleanup) {
  static int next_id = 1;
  Cleanups().push_back({next_id, std::move(cleanup)});
  return next_id++;
}

void RemoveExitCleanup(int id) {
  auto& list = Cleanups();
  std::erase_if(list, [id](const Cleanup& c) { return c.id == id; });
}

// Each cleanup leaves the list before it runs, so that an exit begun inside it runs only
// the ones after it, and none twice.
void RunExitCleanups() {
  // Set before the first cleanup runs, so that a CheckBreak inside a cleanup returns instead of
  // starting another exit.
  g_exiting.store(true);
  auto& list = Cleanups();
  while (!list.empty()) {
    std::function<void()> run = std::move(list.back().run);
    list.pop_back();
    run();
  }
}

bool Exiting() { return g_exiting.load(); }

void SetExitHook(void (*hook)(int code)) { g_exit_hook = hook; }

namespace {

// A harness's run ends in the hook and the process goes on: it is not ending.
void EndHarnessRun(int code) {
  if (!g_exit_hook) return;
  g_exiting.store(false);
  g_exit_hook(code & 0xFF);
}

}  // namespace

void ExitProgram(int code) {
  RunExitCleanups();
  // _Exit does not flush stdio buffers, so the output must be flushed here.
  std::fflush(stdout);
  EndHarnessRun(code);
  std::_Exit(code & 0xFF);
}

void ExitBySignal(int sig) {
  RunExitCleanups();
  std::fflush(stdout);
  EndHarnessRun(128 + sig);
  // The default action is restored and the signal unblocked first; otherwise raise would call the
  // program's own handler again or leave the signal pending.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  std::_Exit((128 + sig) & 0xFF);  // a signal whose default is to go on
}

void RaiseBreak() { g_break.store(true, std::memory_order_relaxed); }
bool BreakRaised() { return g_break.load(std::memory_order_relaxed); }

void RaiseTermination(int sig) {
  int none = 0;
  // Succeeds only while the value is 0: SIGTERM after SIGHUP leaves SIGHUP pending.
  g_termination.compare_exchange_strong(none, sig);  // the first one decides
}
int PendingTermination() { return g_termination.load(); }

void SetBreakEcho(std::function<void()> echo) { BreakEcho() = std::move(echo); }

void CheckTermination() {
  if (Exiting() || SignalsAreHeld()) return;
  if (const int sig = PendingTermination()) ExitBySignal(sig);
}

void CheckBreak() {
  // Checked first, so a pending termination signal wins over a break raised as well.
  CheckTermination();
  if (Exiting() || SignalsAreHeld() || !BreakRaised()) return;
  g_break.store(false);
  if (BreakEcho()) BreakEcho()();
  ExitProgram(255);
}

SignalsHeld::SignalsHeld() { g_holds.fetch_add(1); }

SignalsHeld::~SignalsHeld() {
  // fetch_sub gives the count before the decrement, so 1 means the outermost hold; an inner one
  // sees 2 or more and leaves.
  if (g_holds.fetch_sub(1) != 1 || !g_end_when_released.load()) return;
  if (const int sig = PendingTermination(); sig != 0 && !Exiting()) ExitBySignal(sig);
}

bool SignalsAreHeld() { return g_holds.load() > 0; }
void EndWhenReleased() { g_end_when_released.store(true); }

}  // namespace morval
