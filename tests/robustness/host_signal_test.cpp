// Signals during a modification run: on a host folder each file is changed whole (mode
// and user.DOSATTRIB) or not at all, and the run ends as the signal asks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/bounded_run.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/host_folder.h"

namespace morval::test {
namespace {

constexpr int kFiles = 20000;

std::string FileName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%05d.txt", i);
  return name;
}

// Runs `morval --drive D:=FOLDER D:*.* +R+H` and sends `sig` once `after` bytes of its
// report have come; returns the wait status.
int RunAndSignal(const std::string& folder, int sig, std::size_t after) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT's core is not wanted here
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const std::string drive = "D:=" + folder;
    execl(MORVAL_BINARY, MORVAL_BINARY, "--drive", drive.c_str(), "D:*.*", "+R+H", static_cast<char*>(nullptr));
    ChildFailed(STDERR_FILENO, 127, "cannot run", MORVAL_BINARY);
  }
  close(out[1]);
  std::size_t seen = 0;
  bool sent = false;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
    seen += static_cast<std::size_t>(n);
    if (!sent && seen >= after) {
      kill(pid, sig);
      sent = true;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

struct Outcome {
  int changed = 0;
  int unchanged = 0;
  std::vector<std::string> torn;  // mode and attribute disagree
};

Outcome Inspect(const HostFolder& folder) {
  Outcome o;
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = folder / FileName(i);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      o.torn.push_back(FileName(i) + " gone");
      continue;
    }
    char value[64] = {};
    const ssize_t n = ::getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
    const bool hidden = n > 0 && (std::strtoul(value, nullptr, 16) & 0x02) != 0;
    const bool read_only = (st.st_mode & 0222) == 0;
    if (hidden != read_only) {
      o.torn.push_back(FileName(i) + (read_only ? " read-only, not hidden" : " hidden, not read-only"));
    } else {
      ++(read_only ? o.changed : o.unchanged);
    }
  }
  return o;
}

TEST(Interruptions, SignalsDuringAHostRunLeaveEveryFileChangedWholeOrNotAtAll) {
  struct Case {
    int sig;
    std::size_t after;  // report bytes before the signal
  } cases[] = {
      {SIGINT, 1}, {SIGTERM, 20000}, {SIGHUP, 60000}, {SIGQUIT, 120000},
  };
  for (const Case& c : cases) {
    HostFolder folder;
    if (!folder.HasUserXattrs()) GTEST_SKIP() << "no user extended attributes on /tmp";
    for (int i = 0; i < kFiles; ++i) folder.File(FileName(i));
    const int status = RunAndSignal(folder.path(), c.sig, c.after);
    const std::string what = std::string(strsignal(c.sig)) + " after " + std::to_string(c.after) + " bytes";
    if (c.sig == SIGINT) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << what << ": status " << status;
    } else {
      // Ended by the signal itself, unless it came after the last change.
      const bool by_signal = WIFSIGNALED(status) && WTERMSIG(status) == c.sig;
      EXPECT_TRUE(by_signal || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << what << ": status " << status;
    }
    const Outcome o = Inspect(folder);
    EXPECT_TRUE(o.torn.empty()) << what << ": " << o.torn.size() << " torn, the first " << o.torn.front();
    std::printf("%s: %d changed, %d not\n", what.c_str(), o.changed, o.unchanged);
  }
}

// A reader that holds the report back while an image's changes wait for it: Ctrl-C ends
// the run at once (the report's write is not part of a change), and the sector whose
// report did not go out is not written.
TEST(Interruptions, CtrlCEndsAnImageRunWhoseReaderHoldsTheReportBack) {
  ScratchDir dir;
  const std::string image = dir.Path("many.img");
  FatImageBuilder b(32);
  b.Dir("BIG");
  b.Files("BIG", "F", kFiles);
  b.WriteTo(image);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    const std::string drive = "A:=" + image;
    execl(MORVAL_BINARY, MORVAL_BINARY, "--drive", drive.c_str(), "BIG\\*.*", "+H", static_cast<char*>(nullptr));
    ChildFailed(STDERR_FILENO, 127, "cannot run", MORVAL_BINARY);
  }
  close(out[1]);
  char first[64];
  ASSERT_GT(read(out[0], first, sizeof first), 0);
  // Not read any more: the program fills the pipe and waits in a write.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGINT);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(out[0]);
  EXPECT_TRUE(ended) << "the run waited for its reader";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << "status " << status;
  const ToolRun fsck = RunTool("fsck.fat -n " + ShellQuote(image));
  EXPECT_EQ(fsck.exit_code, 0) << fsck.output;
}

}  // namespace
}  // namespace morval::test
