#include "platform/console/stdout_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/console/whole_write.h"
#include "platform/dos/program_exit.h"

namespace morval {
namespace {

class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/morval-stdout-XXXXXX";
    fd_ = ::mkstemp(name);
    path_ = name;
  }
  ~TempFile() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  int fd_;
  std::string path_;
};

// A pipe whose writing end is non-blocking (set so by another program: the flag belongs
// to the open file, which the program inherits) and a reader that is slow to begin: the
// whole text arrives, as through a blocking pipe; a write that cannot be made says why.
TEST(WholeWrite, WaitsForASlowReaderOfANonBlockingPipeAndSaysWhyAWriteFails) {
  const std::string text(1 << 20, 'x');  // sixteen times what a pipe holds
  for (const bool non_blocking : {false, true}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    if (non_blocking) {
      ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    }
    std::string read;
    std::thread reader([&] {
      ::usleep(100 * 1000);
      char buf[4096];
      for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) read.append(buf, static_cast<std::size_t>(n));
    });
    EXPECT_TRUE(WriteWhole(fds[1], text)) << non_blocking << " " << std::strerror(errno);
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(read.size(), text.size()) << non_blocking;
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  errno = 0;
  EXPECT_FALSE(WriteWhole(fds[1], "gone"));
  EXPECT_EQ(errno, EPIPE);
  ::signal(SIGPIPE, previous);
  ::close(fds[1]);
  const int full = ::open("/dev/full", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(full, 0);
  EXPECT_FALSE(WriteWhole(full, "full"));
  EXPECT_EQ(errno, ENOSPC);
  ::close(full);
}

TEST(StdoutOutput, WritesUtf8LinesEndedByNewline) {
  TempFile file;
  {
    StdoutOutput out(file.fd());
    out.Write("CAF\x90.TXT");  // E-acute in code page 437
    out.WriteField("7", 3);
    out.EndLine();
    out.EndLine();
    out.Write("\xC9\xCD\xBB no line end");
  }
  EXPECT_EQ(file.Contents(), "CAFÉ.TXT  7\n\n╔═╗ no line end");
}

// Lines written, lines made in the room the output keeps, and a text larger than its
// buffer, mixed: all of it comes out, in order.
TEST(StdoutOutput, KeepsEverythingOfALongRun) {
  TempFile file;
  std::string expected;
  {
    StdoutOutput out(file.fd());
    for (int i = 0; i < 20000; ++i) {
      const std::string line = "line " + std::to_string(i);
      if (i % 3 == 0) {
        char* room = out.Reserve(line.size());
        ASSERT_NE(room, nullptr);
        std::memcpy(room, line.data(), line.size());
        out.EndLine();
      } else {
        out.WriteLine(line);
      }
      expected += line + '\n';
      if (i == 7000) {
        const std::string wide(200'000, 'w');
        out.WriteLine(wide);
        expected += wide + '\n';
      }
    }
  }
  EXPECT_EQ(file.Contents(), expected);
}

TEST(StdoutOutputDeathTest, FailedWriteIsDiskWriteError101) {
  EXPECT_EXIT(
      {
        const int fd = ::open("/dev/full", O_WRONLY);
        StdoutOutput out(fd);
        out.WriteLine("Listing files that match *.*");
        out.Flush();
      },
      testing::ExitedWithCode(101), "");
}

TEST(StdoutOutputDeathTest, WhatIsBufferedReachesTheFileOnEveryWayOut) {
  TempFile file;
  EXPECT_EXIT(
      {
        StdoutOutput out(file.fd());
        out.WriteLine("before the end");
        ExitProgram(3);
      },
      testing::ExitedWithCode(3), "");
  EXPECT_EQ(file.Contents(), "before the end\n");
}

TEST(StdoutOutputDeathTest, CtrlCEndsAfterTheLineWithExitCode255) {
  TempFile file;
  EXPECT_EXIT(
      {
        StdoutOutput out(file.fd());
        out.Write("first");
        RaiseBreak();
        out.EndLine();
        out.WriteLine("never written");
        std::exit(0);
      },
      testing::ExitedWithCode(255), "");
  EXPECT_EQ(file.Contents(), "first\n");
}

}  // namespace
}  // namespace morval
