// Ctrl-Break on the console: "^C", a line break, exit code 255.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/console/console.h"
#include "platform/dos/program_exit.h"
#include "support/scripted_device.h"

namespace morval::test {
namespace {

// Writes the screen row of the cursor and the cursor itself to standard error as the
// program ends, so the death test can see what the console showed.
void ReportScreenAtExit(const ScriptedDevice& device) {
  AddExitCleanup([&device] {
    const int row = device.cursor_row();
    std::fprintf(stderr, "[%s][%s] at %d,%d\n", RowText(device.screen(), row - 1).c_str(),
                 RowText(device.screen(), row).c_str(), device.cursor_column(), row);
  });
}

TEST(ConsoleBreakDeathTest, BreakKeyWhileWaitingForAKey) {
  EXPECT_EXIT(
      {
        ScriptedDevice device("Break");
        Console console(device);
        ReportScreenAtExit(device);
        console.Write("Press a key ");
        console.ReadKeyCode();
      },
      testing::ExitedWithCode(255), R"(\[Press a key \^C\]\[\] at 1,2)");
}

TEST(ConsoleBreakDeathTest, BreakKeyWhileEditingALine) {
  EXPECT_EXIT(
      {
        ScriptedDevice device("text:ab Break text:cd Enter");
        Console console(device);
        ReportScreenAtExit(device);
        console.PlaceCursor(1, 25);
        console.Write("Name: ");
        console.ReadTextLine(13);
      },
      testing::ExitedWithCode(255), R"(\[Name: ab\^C\]\[\] at 1,25)");  // the screen scrolled
}

TEST(ConsoleBreakDeathTest, BreakRaisedDuringWritingEndsAfterTheWrite) {
  EXPECT_EXIT(
      {
        ScriptedDevice device;
        Console console(device);
        ReportScreenAtExit(device);
        console.Write("first");
        RaiseBreak();  // as the SIGINT handler does
        console.Write(" second");
        console.Write(" never");
      },
      testing::ExitedWithCode(255), R"(\[first second\^C\]\[\] at 1,2)");
}

TEST(ConsoleBreakDeathTest, BreakRaisedWhilePollingForAKey) {
  EXPECT_EXIT(
      {
        ScriptedDevice device;
        Console console(device);
        ReportScreenAtExit(device);
        RaiseBreak();
        while (!console.KeyWaiting()) {}
      },
      testing::ExitedWithCode(255), R"(\[\^C\]\[\] at 1,2)");
}

}  // namespace
}  // namespace morval::test
