#pragma once
// A program on a real terminal for end-to-end tests: a detached tmux session on a
// private server (its own socket in a temp folder, so tests run in parallel), 80x25 by
// default, with no status line. The program runs as `sh -c 'PROGRAM ARGS; echo $? > FILE'`
// (by way of an inner shell that leaves its process id and then becomes the program) so
// that its exit code can be read; after it the pane's shell sleeps, so that the last
// screen can still be captured and the terminal's settings read.
//
//   TmuxSession tmux({MORVAL_CONSOLE_DEMO});           // or {"sh", "-c", "a shell line"}
//   ASSERT_TRUE(tmux.WaitForText("READY"));
//   tmux.SendKeys({"F1"});
//   ASSERT_TRUE(tmux.WaitForText("KEY 0 59"));
//   EXPECT_EQ(tmux.WaitForExit(), 0);
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morval::test {

struct TmuxOptions {
  int width = 80;
  int height = 25;
  std::string term = "tmux-256color";   // TERM inside the pane
  std::map<std::string, std::string> env;  // more variables for the program
};

class TmuxSession {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait{10000};

  explicit TmuxSession(const std::vector<std::string>& argv, const TmuxOptions& options = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux key names, one key each: "F1", "S-F1", "C-c", "Enter", "Escape", "Up", "BSpace", "a".
  void SendKeys(const std::vector<std::string>& keys);
  // The characters of `text`, typed as they are.
  void SendText(const std::string& text);
  // Bytes sent to the program as they are (send-keys -H), whatever tmux's key tables say.
  void SendBytes(const std::string& bytes);

  // The screen as text, one line per row; with colours: tmux's SGR sequences kept (-e).
  std::string Capture(bool with_colours = false) const;
  std::vector<std::string> CaptureRows() const;
  // Every cell of the pane with the colours and attributes tmux holds for it.
  struct TerminalCell {
    char32_t ch = U' ';
    int foreground = -1;  // 0-15; -1 the terminal's default
    int background = -1;  // 0-15; -1 the terminal's default
    bool bold = false, underline = false, blink = false, reverse = false, hidden = false;
  };
  std::vector<std::vector<TerminalCell>> CaptureCells() const;
  // Waits, polling, until the screen shows `text`; false when it did not within `wait`.
  bool WaitForText(const std::string& text, std::chrono::milliseconds wait = kDefaultWait) const;
  // The program's exit code, once it has ended; nothing when it did not end within `wait`.
  std::optional<int> WaitForExit(std::chrono::milliseconds wait = kDefaultWait) const;
  bool Exited() const;

  void Resize(int width, int height);
  // Where the terminal's cursor is: column and row, 1-based.
  std::pair<int, int> CursorPosition() const;
  // The program's process id.
  int ProgramPid() const;
  // The stty settings of the pane's terminal, as `stty -a` shows them.
  std::string TerminalSettings() const;

  // Everything the program writes to the terminal from now on, collected in a file.
  void StartOutputLog();
  std::string OutputLog() const;

  // A folder that lives as long as the session, for the test's own files.
  const std::string& dir() const { return dir_; }

 private:
  std::string Tmux(const std::vector<std::string>& args, bool check = true) const;

  std::string dir_;
  std::string socket_;
  std::string target_ = "t";
};

// Runs argv without a shell; the standard output, and the exit status in `status`.
std::string RunProgram(const std::vector<std::string>& argv, int* status = nullptr);

}  // namespace morval::test
