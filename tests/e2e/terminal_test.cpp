// The terminal renderer on a real terminal: the console demo program in tmux.
#include <gtest/gtest.h>
#include <signal.h>

#include "support/tmux_session.h"

namespace morval::test {
namespace {

// The defaults are the smallest size at which the demo shows its screen, 80 by 25, so a test that
// passes less gets the notice instead.
TmuxOptions Terminal(const std::string& term, int width = 80, int height = 25) {
  TmuxOptions options;
  options.term = term;
  options.width = width;
  options.height = height;
  return options;
}

// Runs the demo in a tmux session of its own and judges it by what tmux shows. A test must call
// Start or StartAndWait before tmux() or Row, as there is no session until then.
class TerminalDemo : public testing::Test {
 protected:
  // May be called again in one test: the new session is created first, and the assignment then
  // destroys the old one.
  void Start(const TmuxOptions& options = {}) {
    tmux_ = std::make_unique<TmuxSession>(std::vector<std::string>{MORVAL_CONSOLE_DEMO}, options);
  }
  // A failed ASSERT here returns from this helper alone; the test is marked as failed, but its
  // body carries on.
  void StartAndWait(const TmuxOptions& options = {}) {
    Start(options);
    ASSERT_TRUE(tmux().WaitForText("READY")) << tmux().Capture();
  }
  TmuxSession& tmux() { return *tmux_; }
  // Rows count from 1, as on the screen; at() throws if the capture has fewer rows than asked for.
  std::string Row(int row) { return tmux().CaptureRows().at(static_cast<std::size_t>(row - 1)); }
  // The terminal as the shell gets it back: line editing and echo on again.
  void ExpectSaneTerminal() {
    // stty prints a minus before a setting that is off. The blank after "-echo" keeps -echonl and
    // its like from matching.
    const std::string stty = tmux().TerminalSettings();
    EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
    EXPECT_EQ(stty.find("-isig"), std::string::npos) << stty;
  }

  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(TerminalDemo, ShowsThePcGlyphsInUtf8) {
  StartAndWait();
  EXPECT_EQ(Row(1), " CONSOLE DEMO  mode 3");
  // In code page 437 the faces, the heart and the arrow have codes 1, 2, 3 and 26, which a
  // terminal would take as controls if they were sent as plain bytes.
  EXPECT_EQ(Row(7), "╔══╗ ☺☻♥ ░▒▓█ café ß ° →");
  EXPECT_EQ(Row(25), " q quit  l line  w write  b bell  a abort  r error  m mark");
}

TEST_F(TerminalDemo, BrightColoursWhereTheTerminalHasSixteen) {
  StartAndWait(Terminal("tmux-256color"));
  // With true the capture keeps its colour sequences; what stands before " CONSOLE" is then the
  // sequences that colour the title.
  const std::string screen = tmux().Capture(true);
  const std::string title = screen.substr(0, screen.find(" CONSOLE"));
  EXPECT_NE(title.find("93m"), std::string::npos) << title;  // yellow: bright brown
  EXPECT_NE(title.find("44m"), std::string::npos) << title;  // on blue
  EXPECT_NE(screen.find("\x1b[97mFF"), std::string::npos);    // white
  EXPECT_NE(screen.find("5m\x1b[94mBLINK"), std::string::npos);
}

TEST_F(TerminalDemo, BoldForBrightOnEightColours) {
  StartAndWait(Terminal("screen"));
  const std::string screen = tmux().Capture(true);
  const std::string title = screen.substr(0, screen.find(" CONSOLE"));
  // This terminal type has eight colours, so yellow has to come as bold (1) with brown (33)
  // instead of the single code 93.
  EXPECT_NE(title.find("1m"), std::string::npos) << title;
  EXPECT_NE(title.find("33m"), std::string::npos) << title;
  EXPECT_EQ(Row(1), " CONSOLE DEMO  mode 3");
}

TEST_F(TerminalDemo, ModeSevenWithoutColoursAndTwoFiftySixOnATallTerminal) {
  StartAndWait(Terminal("vt100"));
  EXPECT_EQ(Row(1), " CONSOLE DEMO  mode 7");
  const std::string screen = tmux().Capture(true);
  EXPECT_NE(screen.find("7m q quit"), std::string::npos);  // black on grey as reverse
  // 43 rows and 42 rows are the two sides of the limit: the first gives 259, which is 256 + 3, the
  // second plain mode 3.
  StartAndWait(Terminal("tmux-256color", 80, 43));
  EXPECT_EQ(Row(1), " CONSOLE DEMO  mode 259");
  StartAndWait(Terminal("tmux-256color", 80, 42));
  EXPECT_EQ(Row(1), " CONSOLE DEMO  mode 3");
}

// Keys without a character come as 0 and then a scan code, so F1 is "0 59"; the others come as one
// character code. C-z must arrive as 26 and not suspend the program.
TEST_F(TerminalDemo, KeysArriveAsPcCodes) {
  StartAndWait();
  const std::pair<const char*, const char*> keys[] = {
      {"F1", "KEY 0 59"},     {"F8", "KEY 0 66"},      {"F10", "KEY 0 68"},   {"S-F1", "KEY 0 84"},
      {"C-F2", "KEY 0 95"},   {"M-F3", "KEY 0 106"},   {"Up", "KEY 0 72"},    {"Down", "KEY 0 80"},
      {"Left", "KEY 0 75"},   {"Right", "KEY 0 77"},   {"Home", "KEY 0 71"},  {"End", "KEY 0 79"},
      {"PPage", "KEY 0 73"},  {"NPage", "KEY 0 81"},   {"IC", "KEY 0 82"},    {"DC", "KEY 0 83"},
      {"C-Left", "KEY 0 115"}, {"Enter", "KEY 13"},    {"Escape", "KEY 27"},  {"BSpace", "KEY 8"},
      {"Tab", "KEY 9"},       {"C-a", "KEY 1"},        {"C-z", "KEY 26"},     {"Z", "KEY 90"},
  };
  for (const auto& [key, shown] : keys) {
    // Replaces the text of the key before, so the wait below cannot be met by what an earlier
    // round left on the screen.
    tmux().SendKeys({"x"});
    ASSERT_TRUE(tmux().WaitForText("KEY 120")) << tmux().Capture();
    tmux().SendKeys({key});
    // The line end closes the number: without it "KEY 1" would already match the "KEY 120" left by
    // x.
    EXPECT_TRUE(tmux().WaitForText(std::string(shown) + "\n")) << key << "\n" << tmux().Capture();
  }
  // Two bytes in UTF-8 (C3 A9) that must come through as one key.
  tmux().SendText("é");  // typed in UTF-8, code page 437 130
  EXPECT_TRUE(tmux().WaitForText("KEY 130\n")) << tmux().Capture();
}

TEST_F(TerminalDemo, TheLineEditorEchoes) {
  StartAndWait();
  tmux().SendKeys({"l"});
  ASSERT_TRUE(tmux().WaitForText("Line:"));
  tmux().SendText("abcxy");
  // Ctrl-S deletes a character just as Backspace does, so three go: abcxy becomes ab, and d makes
  // abd. Up adds nothing to the line.
  tmux().SendKeys({"C-s", "BSpace", "BSpace", "d", "Up", "Enter"});  // Ctrl-S is no flow control here
  EXPECT_TRUE(tmux().WaitForText("GOT [abd]")) << tmux().Capture();
  EXPECT_EQ(Row(21), "Line: abd");
}

TEST_F(TerminalDemo, OnlyChangedCellsAreSent) {
  StartAndWait();
  // Started after READY, so the first painting of the whole screen is not in the log.
  tmux().StartOutputLog();
  tmux().SendKeys({"z"});
  ASSERT_TRUE(tmux().WaitForText("KEY 122"));
  tmux().SendKeys({"z", "m"});  // the same key again changes nothing; the marker shows it was handled
  ASSERT_TRUE(tmux().WaitForText("MARK1"));
  std::string log;
  // The log can lag behind the screen, so it is polled for up to 500 times 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && (log = tmux().OutputLog()).find("MARK1") == std::string::npos; ++i) usleep(10000);
  // Looks for the digits alone, because cells that stay the same need not be sent again. The
  // position found is the number of bytes sent before them.
  const auto first = log.find("122");
  const auto mark = log.find("MARK1");
  ASSERT_NE(first, std::string::npos) << log;
  // Both positions must be real before they are subtracted below.
  ASSERT_NE(mark, std::string::npos) << log;
  EXPECT_LT(first, 64u) << "a changed key line costs a few bytes: " << log;
  // Between the two: the end of the first update, nothing for the unchanged screen, then
  // the move to the marker.
  EXPECT_LT(mark - first, 64u) << log.substr(first);
}

TEST_F(TerminalDemo, ASmallTerminalShowsANoticeUntilItIsLargeEnough) {
  StartAndWait();
  tmux().Resize(70, 20);
  ASSERT_TRUE(tmux().WaitForText("at least 80 columns and 25 rows")) << tmux().Capture();
  tmux().SendKeys({"z"});  // acted on as usual, shown once the screen can be seen
  tmux().Resize(80, 25);
  ASSERT_TRUE(tmux().WaitForText("CONSOLE DEMO")) << tmux().Capture();
  EXPECT_EQ(Row(7), "╔══╗ ☺☻♥ ░▒▓█ café ß ° →");
  EXPECT_TRUE(tmux().WaitForText("KEY 122")) << tmux().Capture();
  // A further key after the resize shows that input still works once the notice is gone.
  tmux().SendKeys({"F2"});
  EXPECT_TRUE(tmux().WaitForText("KEY 0 60"));

  // A line typed while the notice stands reaches the line editor whole.
  tmux().Resize(70, 20);
  ASSERT_TRUE(tmux().WaitForText("at least 80 columns and 25 rows")) << tmux().Capture();
  tmux().SendKeys({"l"});
  tmux().SendText("abc");
  // The editing happens unseen: abc loses its c and gains d.
  tmux().SendKeys({"BSpace", "d", "Enter"});
  tmux().Resize(80, 25);
  EXPECT_TRUE(tmux().WaitForText("GOT [abd]")) << tmux().Capture();
}

TEST_F(TerminalDemo, StartedSmallItWaitsForTheWindowToGrow) {
  // One column short with just enough rows, so the width alone brings up the notice. Start is used
  // because READY cannot appear before the window grows.
  Start(Terminal("tmux-256color", 79, 25));
  ASSERT_TRUE(tmux().WaitForText("Please make this")) << tmux().Capture();
  tmux().Resize(100, 30);
  ASSERT_TRUE(tmux().WaitForText("READY")) << tmux().Capture();
  // The title is 21 characters long; the rest of the 100-column row is not judged.
  EXPECT_EQ(Row(1).substr(0, 21), " CONSOLE DEMO  mode 3");
}

TEST_F(TerminalDemo, EndingLeavesTheLastScreenAndASaneTerminal) {
  StartAndWait();
  tmux().SendKeys({"F5", "q"});
  ASSERT_EQ(tmux().WaitForExit(), 0);
  EXPECT_TRUE(tmux().WaitForText("KEY 0 63"));
  const auto rows = tmux().CaptureRows();
  // Stops the test before rows[24] is read from a shorter capture.
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[0], " CONSOLE DEMO  mode 3");
  EXPECT_EQ(rows[6], "╔══╗ ☺☻♥ ░▒▓█ café ß ° →");
  EXPECT_EQ(rows[24], " q quit  l line  w write  b bell  a abort  r error  m mark");
  EXPECT_EQ(tmux().CursorPosition(), std::make_pair(1, 21));  // where the console's cursor was
  ExpectSaneTerminal();
}

TEST_F(TerminalDemo, CtrlCIsCtrlBreak) {
  StartAndWait();
  tmux().SendKeys({"F3"});
  ASSERT_TRUE(tmux().WaitForText("KEY 0 61"));
  tmux().SendKeys({"C-c"});
  EXPECT_EQ(tmux().WaitForExit(), 255);
  // The ^C is written at the cursor, right after the last key's text, and the screen stays as it
  // was.
  EXPECT_TRUE(tmux().WaitForText("KEY 0 61^C")) << tmux().Capture();
  ExpectSaneTerminal();
}

TEST_F(TerminalDemo, SigintWhileWritingIsCtrlBreakToo) {
  StartAndWait();
  // Sent to the process directly, without a key press, and must end the same way: status 255, ^C
  // on the screen and the terminal restored.
  kill(tmux().ProgramPid(), SIGINT);
  EXPECT_EQ(tmux().WaitForExit(), 255);
  EXPECT_TRUE(tmux().WaitForText("READY^C")) << tmux().Capture();
  ExpectSaneTerminal();
}

TEST_F(TerminalDemo, TerminationSignalsRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    // SIGQUIT ends with a core, as it should; none is wanted in the test's folder.
    tmux_ = std::make_unique<TmuxSession>(
        std::vector<std::string>{"sh", "-c", std::string("ulimit -c 0; exec ") + MORVAL_CONSOLE_DEMO});
    ASSERT_TRUE(tmux().WaitForText("READY")) << tmux().Capture();
    kill(tmux().ProgramPid(), sig);
    // A shell's status for a program killed by a signal is 128 plus its number, so SIGTERM gives
    // 143. The demo must therefore restore the terminal and still die by the signal, not exit
    // normally.
    EXPECT_EQ(tmux().WaitForExit(), 128 + sig) << sig;
    EXPECT_EQ(Row(1), " CONSOLE DEMO  mode 3") << "the last screen on the normal screen\n" << tmux().Capture();
    ExpectSaneTerminal();
  }
}

TEST_F(TerminalDemo, ACrashRestoresTheTerminal) {
  StartAndWait();
  tmux().SendKeys({"a"});
  // SIGABRT is 6 on Linux, so 134: the clean-up must not turn the abort into an ordinary exit.
  EXPECT_EQ(tmux().WaitForExit(), 128 + SIGABRT);
  ExpectSaneTerminal();
}

TEST_F(TerminalDemo, ARunTimeErrorStopWritesItsLineBelowTheScreen) {
  StartAndWait();
  tmux().SendKeys({"r"});
  // The exit status is the number in the message, 003.
  EXPECT_EQ(tmux().WaitForExit(), 3);
  EXPECT_TRUE(tmux().WaitForText("Runtime error 003 at ")) << tmux().Capture();
  // The error line must not have wiped the last screen.
  EXPECT_TRUE(tmux().WaitForText("READY"));
  ExpectSaneTerminal();
}

TEST_F(TerminalDemo, LongWritingAndTheBell) {
  StartAndWait();
  tmux().StartOutputLog();
  tmux().SendKeys({"w"});
  EXPECT_TRUE(tmux().WaitForText("line 3000")) << tmux().Capture();
  EXPECT_EQ(Row(18), "");  // the window scrolled: its last row is blank
  // The 40 blanks show that the text stayed in its window, which leaves the left half of the row
  // alone.
  EXPECT_EQ(Row(17), std::string(40, ' ') + "line 3000");
  tmux().SendKeys({"b"});
  ASSERT_TRUE(tmux().WaitForText("KEY 98"));
  std::string log;
  // The bell may reach the log after the screen's update: wait for it, within bounds.
  for (int i = 0; i < 500 && (log = tmux().OutputLog()).find('\a') == std::string::npos; ++i) usleep(10000);
  // A bell leaves no mark on a captured screen, so it can be found only in the raw output.
  EXPECT_NE(log.find('\a'), std::string::npos);
}

TEST(TerminalOpen, FailsWithAReasonWithoutATerminal) {
  int status = 0;
  const std::string out =
      RunProgram({"sh", "-c", std::string(MORVAL_CONSOLE_DEMO) + " </dev/null 2>&1; echo rc=$?"}, &status);
  EXPECT_NE(out.find("needs a terminal"), std::string::npos) << out;
  EXPECT_NE(out.find("rc=2"), std::string::npos) << out;
}

TEST_F(TerminalDemo, FailsWithAReasonOnAnUnknownOrDumbTerminal) {
  for (const char* term : {"no-such-terminal", "dumb"}) {
    // Start and not StartAndWait: the demo is expected to end without showing READY. One name has
    // no terminal description at all; the other has one that cannot place the cursor.
    Start(Terminal(term));
    EXPECT_EQ(tmux().WaitForExit(), 2) << term;
    EXPECT_TRUE(tmux().WaitForText(std::string("TERM=") + term)) << tmux().Capture();
  }
}

}  // namespace
}  // namespace morval::test
