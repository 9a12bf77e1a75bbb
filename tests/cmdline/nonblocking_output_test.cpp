// A standard output that another program made non-blocking (the flag lives in the open
// pipe, which the program inherits): a find of 3,000 files whose reader is slow to start
// still writes every line and ends 0, where each write past the pipe's room would answer
// EAGAIN.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/host_folder.h"

namespace morval::test {
namespace {

TEST(NonBlockingOutput, AFindWaitsForItsSlowReader) {
  HostFolder folder;
  for (int i = 0; i < 3000; ++i) folder.File("f" + std::to_string(i) + ".txt");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  const std::string drive = "D:=" + folder.path();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(MORVAL_BINARY, MORVAL_BINARY, "--drive", drive.c_str(), "*.TXT", "/F", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  ::usleep(300 * 1000);  // the reader is slow to begin
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(out.size(), 64u * 1024);
  EXPECT_NE(out.find("Total of 3000 files found\n"), std::string::npos) << out.substr(out.size() - 200);
}

}  // namespace
}  // namespace morval::test
