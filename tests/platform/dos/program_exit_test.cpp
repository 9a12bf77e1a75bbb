// The program's ways out: cleanups one by one, an exit or a signal inside them, the end
// by a signal, and the signals held while one entry is changed.
#include "platform/dos/program_exit.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

namespace morval {
namespace {

void Say(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

TEST(ProgramExitDeathTest, ASignalInsideTheCleanupsIsIgnoredAndEveryCleanupRuns) {
  EXPECT_EXIT(
      {
        AddExitCleanup([] { Say("terminal restored."); });
        // As the console's last screen does when SIGTERM comes during F4's exit.
        AddExitCleanup([] {
          RaiseTermination(SIGTERM);
          CheckBreak();
          Say("screen shown, ");
        });
        ExitProgram(0);
      },
      testing::ExitedWithCode(0), "screen shown, terminal restored.");
}

TEST(ProgramExitDeathTest, AnExitInsideACleanupRunsTheRestAndEndsWithItsCode) {
  EXPECT_EXIT(
      {
        AddExitCleanup([] { Say("terminal restored."); });
        AddExitCleanup([] {
          Say("flush failed, ");
          ExitProgram(101);
        });
        ExitProgram(0);
      },
      testing::ExitedWithCode(101), "^flush failed, terminal restored.$");
}

TEST(ProgramExitDeathTest, ATerminationSignalEndsByItselfAfterTheCleanups) {
  EXPECT_EXIT(
      {
        AddExitCleanup([] { Say("terminal restored."); });
        RaiseTermination(SIGHUP);
        CheckBreak();
        Say("not reached");
      },
      testing::KilledBySignal(SIGHUP), "^terminal restored.$");
}

TEST(ProgramExitDeathTest, HeldSignalsActOnlyOnceTheChangeIsWhole) {
  EXPECT_EXIT(
      {
        AddExitCleanup([] { Say("cleaned."); });
        {
          const SignalsHeld held;
          RaiseTermination(SIGTERM);
          RaiseBreak();
          CheckBreak();  // neither acts inside the change
          Say("change whole, ");
        }
        CheckBreak();
        Say("not reached");
      },
      testing::KilledBySignal(SIGTERM), "^change whole, cleaned.$");
  // The forced end of a busy program that found the signals held waits for the last hold.
  EXPECT_EXIT(
      {
        AddExitCleanup([] { Say("cleaned."); });
        {
          const SignalsHeld outer;
          {
            const SignalsHeld inner;
            RaiseTermination(SIGTERM);
            EndWhenReleased();  // as the timer's handler does
          }
          Say("still held, ");
        }
        Say("not reached");
      },
      testing::KilledBySignal(SIGTERM), "^still held, cleaned.$");
}

}  // namespace
}  // namespace morval
