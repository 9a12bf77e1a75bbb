#include "platform/dos/program_exit.h"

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

std::vector<Cleanup>& Cleanups() {
  static auto* list = new std::vector<Cleanup>();
  return *list;
}

std::atomic<bool> g_break{false};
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

void RunExitCleanups() {
  auto list = std::move(Cleanups());
  Cleanups().clear();
  for (auto it = list.rbegin(); it != list.rend(); ++it) it->run();
}

void SetExitHook(void (*hook)(int code)) { g_exit_hook = hook; }

void ExitProgram(int code) {
  RunExitCleanups();
  std::fflush(stdout);
  if (g_exit_hook) g_exit_hook(code & 0xFF);
  std::_Exit(code & 0xFF);
}

void RaiseBreak() { g_break.store(true, std::memory_order_relaxed); }
bool BreakRaised() { return g_break.load(std::memory_order_relaxed); }

void SetBreakEcho(std::function<void()> echo) { BreakEcho() = std::move(echo); }

void CheckBreak() {
  if (!BreakRaised()) return;
  g_break.store(false);
  if (BreakEcho()) BreakEcho()();
  ExitProgram(255);
}

}  // namespace morval
