#pragma once
// The real binary as a child process that cannot hang a test: its standard output and
// standard error go to files (or its output to a pipe the test may leave unread, so that
// the program blocks in mid-run), and every wait has a limit after which the child is
// killed and the run counts as a hang.
//
//   RunningProgram p({MORVAL_BINARY, "--drive", "A:=" + image, "*.*", "+A"});
//   ASSERT_TRUE(p.WaitForOutput("Modifying"));
//   p.Signal(SIGINT);
//   ProgramRun r = p.Wait();
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace morval::test {

// For a child between fork and exec: writes "test child: WHAT SUBJECT: REASON" (the
// reason of errno) to `fd` and ends with `code` (127: the exec failed), so a run that
// never started says why (a folder `nobody` may not enter, a program not built). Only
// async-signal-safe calls.
[[noreturn]] void ChildFailed(int fd, int code, const char* what, const char* subject);

// The limit for one run: generous, since the sanitizer build is several times slower; a
// run that takes longer is a hang.
std::chrono::seconds RunLimit();

// The exit codes MORVAL ends with: 0, 2 (usage), 255 (Ctrl-Break) and the DOS statuses,
// never the 128 + n of a death by signal.
bool IsProgramExitCode(int code);

struct ProgramRun {
  bool finished = false;   // false: it did not end within its limit and was killed
  bool signalled = false;  // ended by a signal it did not handle
  int exit_code = -1;
  int signal = 0;
  std::string out, err;

  // Exit codes a run may end with: 0, 2 (usage), the DOS statuses the program reports, 255
  // after Ctrl-C, never a death by signal or the 128 + n of a crash.
  bool EndedCleanly() const;
  // What the sanitizers or the C++ runtime leave on standard error after a fault.
  bool HasFaultReport() const;
  std::string Describe() const;  // for failure messages
};

enum class OutputSink { kFile, kPipe };

struct RunOptions {
  OutputSink sink = OutputSink::kFile;
  std::string cwd = {};  // empty: the test's own
  // Run without privileges: as root the permission bits would not matter. Only when
  // the test runs as root; otherwise the program runs as the test's own user anyway.
  bool unprivileged = false;
};

class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& argv, const RunOptions& options = {});
  ~RunningProgram();  // kills a child still running
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  pid_t pid() const { return pid_; }
  // Polls the output until it holds `text` or the program ends; with a pipe the bytes
  // read are kept for Wait.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = RunLimit());
  void Signal(int sig) const;
  // The reader of a piped output goes away: the program's next writes meet a closed pipe.
  void CloseOutput();
  // Waits for the end, reading the pipe meanwhile; kills the child at the limit.
  ProgramRun Wait(std::chrono::milliseconds limit = RunLimit());

 private:
  void DrainPipe(bool block);
  bool Ended() const;
  std::string OutputSoFar();

  std::string dir_;
  pid_t pid_ = -1;
  int pipe_fd_ = -1;
  bool piped_output_ = false;
  std::string piped_;
  bool reaped_ = false;
  ProgramRun run_;
};

// Starts and waits: the whole run, bounded.
ProgramRun RunBounded(const std::vector<std::string>& argv, const RunOptions& options = {});

// The user an unprivileged run has (nobody when the test runs as root).
uid_t UnprivilegedUser();

// The program's own arguments behind `--drive A:=IMAGE`.
std::vector<std::string> MorvalOn(const std::string& image, const std::vector<std::string>& params);

}  // namespace morval::test
