/*
 * Runs a program as a child process under a time limit and reports how it ended and what it wrote.
 * The constructor forks with standard error going to a file in a fresh temporary directory, and
 * standard output to a file there or to a pipe. Wait polls until the child ends or is killed at
 * the limit, then gathers both streams into run_. Until then the output can be watched and signals
 * sent; afterwards reaped_ blocks further signals and Wait returns the stored result.
 */
#include "support/bounded_run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace morval::test {
namespace {

constexpr std::chrono::milliseconds kPoll{5};
constexpr uid_t kNobody = 65534;
constexpr int kDosStatuses[] = {2, 3, 5, 15, 18};
constexpr int kFirstCriticalStatus = 150, kLastCriticalStatus = 165;  // 150 + the critical error

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only async-signal-safe calls between fork and exec: the test may run threads.
[[noreturn]] void BecomeChild(char* const* argv, const char* cwd, int out_fd, int err_fd, bool drop) {
  const int in_fd = ::open("/dev/null", O_RDONLY);
  // dup2 clears close-on-exec on the copies, so they outlive execv. A failure here is written to
  // err_fd, since standard error may not be in place yet.
  if (in_fd < 0 || ::dup2(in_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
      ::dup2(err_fd, STDERR_FILENO) < 0)
    ChildFailed(err_fd, 126, "cannot set up the standard files of", argv[0]);
  // Groups go first and the user last: once the user is nobody, the process may no longer change
  // its groups.
  if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
    ChildFailed(STDERR_FILENO, 126, "cannot become nobody to run", argv[0]);
  if (cwd[0] != '\0' && ::chdir(cwd) != 0) ChildFailed(STDERR_FILENO, 126, "cannot enter", cwd);
  ::execv(argv[0], argv);
  // Reached only when execv fails, since on success it does not return.
  ChildFailed(STDERR_FILENO, 127, "cannot run", argv[0]);
}

}  // namespace

// Saves errno before a write can change it. _exit skips the exit handlers and the stdio buffers
// copied from the parent, which would otherwise be flushed twice.
void ChildFailed(int fd, int code, const char* what, const char* subject) {
  const int error = errno;
  const char* reason = ::strerrordesc_np(error);
  for (const char* piece : {"test child: ", what, " ", subject, ": ", reason ? reason : "unknown error", "\n"})
    if (::write(fd, piece, std::strlen(piece)) < 0) break;
  ::_exit(code);
}

std::chrono::seconds RunLimit() { return std::chrono::seconds(60); }

// 162 passes, lying within 150 to 165; the 126 and 127 of ChildFailed do not, so a program that
// could not be started never counts as ended cleanly.
bool IsProgramExitCode(int code) {
  if (code == 0 || code == 255) return true;  // 255: Ctrl-Break
  if (std::find(std::begin(kDosStatuses), std::end(kDosStatuses), code) != std::end(kDosStatuses)) return true;
  return code >= kFirstCriticalStatus && code <= kLastCriticalStatus;
}

bool ProgramRun::EndedCleanly() const { return finished && !signalled && IsProgramExitCode(exit_code); }

bool ProgramRun::HasFaultReport() const {
  for (const char* mark : {"Sanitizer", "runtime error:", "terminate called", "Assertion", "core dumped"})
    if (err.find(mark) != std::string::npos) return true;
  return false;
}

std::string ProgramRun::Describe() const {
  std::string text = !finished ? "did not end within its limit (a hang)"
                     : signalled ? "died of signal " + std::to_string(signal)
                                 : "exit code " + std::to_string(exit_code);
  constexpr std::size_t kShown = 1500;
  // Keeps the end of a long text: of 1600 bytes, the first 100 give way to "...".
  auto tail = [](const std::string& s) { return s.size() > kShown ? "..." + s.substr(s.size() - kShown) : s; };
  return text + "\n--- stdout:\n" + tail(out) + "\n--- stderr:\n" + tail(err);
}

uid_t UnprivilegedUser() { return ::geteuid() == 0 ? kNobody : ::geteuid(); }

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  const OutputSink sink = options.sink;
  char templ[] = "/tmp/morval-run-XXXXXX";
  if (::mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  int out_fd = -1;
  piped_output_ = sink == OutputSink::kPipe;
  if (piped_output_) {
    int fds[2];
    // Close-on-exec keeps the read end out of the program, which would otherwise be a reader of
    // its own pipe and never notice CloseOutput.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pipe_fd_ = fds[0];
    out_fd = fds[1];
    ::fcntl(pipe_fd_, F_SETFL, ::fcntl(pipe_fd_, F_GETFL) | O_NONBLOCK);
  } else {
    out_fd = ::open((dir_ + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  const int err_fd = ::open((dir_ + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Built before the fork, because allocating memory in the child is not async-signal-safe.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  const bool drop = options.unprivileged && ::geteuid() == 0;
  if (pid_ == 0) BecomeChild(args.data(), options.cwd.c_str(), out_fd, err_fd, drop);
  ::close(out_fd);
  ::close(err_fd);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

RunningProgram::~RunningProgram() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (pipe_fd_ >= 0) ::close(pipe_fd_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

// With `block`, an empty pipe is polled until end of file; without it, the call returns as soon as
// nothing is waiting.
void RunningProgram::DrainPipe(bool block) {
  if (pipe_fd_ < 0) return;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(pipe_fd_, buf, sizeof buf);
    if (n > 0) {
      piped_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && block) {
      std::this_thread::sleep_for(kPoll);
      continue;
    }
    return;  // end of file, or nothing more for now
  }
}

std::string RunningProgram::OutputSoFar() {
  if (pipe_fd_ >= 0) {
    DrainPipe(false);
    return piped_;
  }
  return ReadWhole(dir_ + "/out");
}

bool RunningProgram::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // With a pipe, only what is already there counts: reading more would let the program run on.
    const std::string so_far = pipe_fd_ >= 0 ? piped_ : OutputSoFar();
    if (so_far.find(text) != std::string::npos) return true;
    if (pipe_fd_ >= 0) {
      // Small reads, with a search after each, take little more than is needed to find the text,
      // so a program stuck on a full pipe is barely let on.
      char buf[512];
      const ssize_t n = ::read(pipe_fd_, buf, sizeof buf);
      if (n > 0) {
        piped_.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) return false;  // the program closed its output: it ended
    } else if (Ended()) {
      // Reads once more, as the text may have been written between the last look and the end.
      return OutputSoFar().find(text) != std::string::npos;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

// Whether the child has ended, without reaping it.
bool RunningProgram::Ended() const {
  // WNOWAIT leaves the status for Wait to collect. While the child runs, si_pid stays 0 and the
  // comparison fails.
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
}

void RunningProgram::CloseOutput() {
  if (pipe_fd_ < 0) return;
  ::close(pipe_fd_);
  // Keeps the destructor from closing the descriptor again.
  pipe_fd_ = -1;
}

void RunningProgram::Signal(int sig) const {
  // Once reaped, the process number may belong to another process.
  if (!reaped_) ::kill(pid_, sig);
}

ProgramRun RunningProgram::Wait(std::chrono::milliseconds limit) {
  if (reaped_) return run_;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // Emptied on every poll: a program blocked on a full pipe would otherwise never end and be
    // taken for a hang.
    DrainPipe(false);
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      run_.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      run_.finished = false;
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  reaped_ = true;
  if (run_.finished) {
    run_.signalled = WIFSIGNALED(status);
    run_.signal = run_.signalled ? WTERMSIG(status) : 0;
    run_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Fetches what was written after the last poll's drain.
  DrainPipe(false);
  run_.out = piped_output_ ? piped_ : ReadWhole(dir_ + "/out");
  run_.err = ReadWhole(dir_ + "/err");
  return run_;
}

ProgramRun RunBounded(const std::vector<std::string>& argv, const RunOptions& options) {
  RunningProgram program(argv, options);
  return program.Wait();
}

std::vector<std::string> MorvalOn(const std::string& image, const std::vector<std::string>& params) {
  // The binary stays first, so callers can insert further options right behind it.
  std::vector<std::string> argv = {MORVAL_BINARY, "--drive", "A:=" + image};
  argv.insert(argv.end(), params.begin(), params.end());
  return argv;
}

}  // namespace morval::test
