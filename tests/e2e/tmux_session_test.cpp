// The tmux harness itself, with a shell one-liner as the program.
#include "support/tmux_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

namespace morval::test {
namespace {

// Each test runs a small shell script in its own tmux session and waits for text on the screen
// before it types, resizes or checks. The scripts block in read or sleep, so the program is still
// there when the test acts.
TEST(TmuxSession, TypesReadsTheScreenAndTheExitCode) {
  TmuxSession tmux({"sh", "-c", "printf 'ready\\n'; read line; echo \"got:$line\"; exit 7"});
  ASSERT_TRUE(tmux.WaitForText("ready")) << tmux.Capture();
  EXPECT_FALSE(tmux.Exited());
  tmux.SendText("a b'c");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("got:a b'c")) << tmux.Capture();
  EXPECT_EQ(tmux.WaitForExit(), 7);
  EXPECT_EQ(tmux.CaptureRows().at(2), "got:a b'c");  // the screen stays after the program ended
  // Column first, counted from 1: ready, the echoed input and the got line fill rows 1 to 3, so
  // the cursor waits at column 1 of row 4.
  EXPECT_EQ(tmux.CursorPosition(), std::make_pair(1, 4));
}

TEST(TmuxSession, HasTheSizeAskedForAndResizes) {
  TmuxSession tmux({"sh", "-c", "stty size; read x; stty size; read y"});
  // stty prints rows before columns, while Resize takes columns first.
  ASSERT_TRUE(tmux.WaitForText("25 80")) << tmux.Capture();
  tmux.Resize(100, 40);
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitForText("40 100")) << tmux.Capture();
}

TEST(TmuxSession, KnowsTheProgramAndItsTerminal) {
  TmuxOptions options;
  options.term = "screen";
  options.env["MY_VAR"] = "here";
  TmuxSession tmux({"sh", "-c", "echo $TERM $MY_VAR; sleep 60"}, options);
  ASSERT_TRUE(tmux.WaitForText("screen here")) << tmux.Capture();
  EXPECT_NE(tmux.TerminalSettings().find("icanon"), std::string::npos);
  const int pid = tmux.ProgramPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  // A death by signal is reported the shell's way: SIGTERM is 15, so 143.
  EXPECT_EQ(tmux.WaitForExit(), 128 + SIGTERM);
}

TEST(TmuxSession, LogsWhatTheProgramWritesAndCleansUp) {
  std::string dir;
  {
    // The first read holds the output back until the log has started.
    TmuxSession tmux({"sh", "-c", "read x; printf 'logged\\n'; read y"});
    dir = tmux.dir();
    tmux.StartOutputLog();
    tmux.SendKeys({"Enter"});
    ASSERT_TRUE(tmux.WaitForText("logged"));
    tmux.SendKeys({"C-c"});
    ASSERT_TRUE(tmux.WaitForExit().has_value());
    EXPECT_NE(tmux.OutputLog().find("logged"), std::string::npos);
  }
  // The block's end has destroyed the session, whose directory must go with it.
  EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace morval::test
