// Command-line mode through the real program: standard output byte for byte, exit codes,
// a write that fails, and Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_fixture.h"

extern char** environ;

namespace morval::test {
namespace {

struct ProgramRun {
  std::string out;
  int exit_code = -1;
};

// Runs the program with `args`, no terminal, standard output captured (or sent to `to`).
ProgramRun RunMorval(const ScratchDir& dir, const std::string& args, const std::string& to = "") {
  const std::string out = to.empty() ? dir.Path("stdout.txt") : to;
  const std::string command = std::string(MORVAL_BINARY) + " " + args + " </dev/null >" + out + " 2>/dev/null";
  const int status = std::system(command.c_str());
  ProgramRun run;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (to.empty()) {
    const auto bytes = ReadFileBytes(out);
    run.out.assign(bytes.begin(), bytes.end());
  }
  return run;
}

std::string WriteImage(const ScratchDir& dir, const std::string& name, FatImageBuilder& builder) {
  const std::string path = dir.Path(name);
  builder.WriteTo(path);
  return path;
}

FatImageBuilder SmallImage() {
  FatImageBuilder b(12);
  b.Label("DATA");
  b.File("CAF\x90.TXT", {.attr = 0x21, .size = 7, .time = PackTime(13, 4, 0), .date = PackDate(1992, 4, 1)});
  b.File("NOTE.TXT", {.attr = 0x20, .size = 1, .time = PackTime(0, 0, 0), .date = PackDate(1980, 1, 1)});
  b.Dir("SUB");
  b.File("SUB\\NOTE.TXT", {.attr = 0x20, .size = 2});
  return b;
}

TEST(CommandLineBinary, WritesTheListingInUtf8WithNewlines) {
  ScratchDir dir;
  FatImageBuilder b = SmallImage();
  const std::string image = WriteImage(dir, "a.img", b);
  const ProgramRun run = RunMorval(dir, "--drive A:=" + ShellQuote(image) + " '*.*'");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, std::string(kBanner) +
                         "Listing files that match *.*\n"
                         "DATA            <Label>\n"
                         "CAFÉ.TXT        R/O & Attr\n"
                         "NOTE.TXT        Attr\n"
                         "SUB             <Dir>\n");
}

TEST(CommandLineBinary, ModifiesFindsAndAnswersWithExitCodes) {
  ScratchDir dir;
  FatImageBuilder b = SmallImage();
  const std::string image = WriteImage(dir, "a.img", b);
  FatImageBuilder wp_builder = SmallImage();
  const std::string protected_image = WriteImage(dir, "wp.img", wp_builder);
  std::filesystem::permissions(protected_image, std::filesystem::perms::owner_read);
  const std::string a = "--drive A:=" + ShellQuote(image);
  struct Case {
    std::string args;
    int exit_code;
    std::string out;  // after the banner
  } cases[] = {
      {a + " 'sub\\*.txt' +h", 0, "Modifying files that match SUB\\*.TXT\nNOTE.TXT        Hidden & Attr\n"},
      {a + " '*.txt' /f", 0,
       "Scanning A:\\ for *.TXT\n"
       "A:\\\n"
       "     CAFÉ.TXT               7 bytes        4-01-1992          1:04 pm\n"
       "     NOTE.TXT               1 bytes        1-01-1980          0:00 am\n"
       "\n"
       "A:\\SUB\n"
       "     NOTE.TXT               2 bytes        6-15-1994         12:00 pm\n"
       "\n"
       "Total of 3 files found\n"},
      {a + " '*.zzz' /F", 0, "Scanning A:\\ for *.ZZZ\nTotal of 0 files found\n"},
      {a + " '*.zzz'", 0, "Listing files that match *.zzz\nNo matching files found\n"},
      {"--drive A:=" + ShellQuote(protected_image) + " '*.txt' -r", 150,
       "Modifying files that match *.TXT\nCAF\xC3\x89.TXT        \n"},
      {a + " --drive E:= 'e:*.*' +r", 152, "Disk Not ready \n"},
      {a + " 'q:*.*' /F", 15, "Disk Not ready \n"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunMorval(dir, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args;
    EXPECT_EQ(run.out, std::string(kBanner) + c.out) << c.args;
  }
  EXPECT_EQ(MattribLetters(image, "SUB\\NOTE.TXT"), "HA");
  EXPECT_EQ(MattribLetters(image, "NOTE.TXT"), "A");
  EXPECT_EQ(MattribLetters(protected_image, "NOTE.TXT"), "A");
}

// The find's text report of an image makes each line from the name as the directory
// stores it: a first byte E5 (stored as 05), a letter of code page 437, names of one
// character and of all eleven, and the stamps at the edges of the clock come out as the
// listing names them (the sizes' edges, 10 digits and 4 GB - 1, are the maker's tests).
TEST(CommandLineBinary, FindLinesFromStoredNamesShowTheNamesAsTheListingDoes) {
  ScratchDir dir;
  FatImageBuilder b(12);
  b.File("\xE5" "LPHA.TXT", {.attr = 0x20, .size = 1048575, .time = PackTime(12, 0, 0), .date = PackDate(2107, 12, 31)});
  b.File("\x82T\x82.DOC", {.attr = 0x01, .size = 0, .time = PackTime(0, 0, 0), .date = PackDate(1980, 1, 1)});
  b.File("A", {.attr = 0x20, .size = 99999, .time = PackTime(23, 59, 0), .date = PackDate(1999, 9, 9)});
  b.File("ABCDEFGH.IJK", {.attr = 0x22, .size = 100, .time = PackTime(11, 59, 0), .date = PackDate(2000, 2, 29)});
  b.File("NO.X", {.attr = 0x20, .size = 10, .time = PackTime(12, 30, 0), .date = PackDate(2024, 10, 10)});
  const std::string image = WriteImage(dir, "a.img", b);
  const ProgramRun run = RunMorval(dir, "--drive A:=" + ShellQuote(image) + " '*.*' /F");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, std::string(kBanner) +
                         "Scanning A:\\ for *.*\n"
                         "A:\\\n"
                         "    \xCF\x83LPHA.TXT         1048575 bytes       12-31-2107         12:00 pm\n"
                         "      \xC3\xA9T\xC3\xA9.DOC               0 bytes        1-01-1980          0:00 am\n"
                         "            A           99999 bytes        9-09-1999         11:59 pm\n"
                         " ABCDEFGH.IJK             100 bytes        2-29-2000         11:59 am\n"
                         "         NO.X              10 bytes       10-10-2024         12:30 pm\n"
                         "\n"
                         "Total of 5 files found\n");
}

TEST(CommandLineBinary, AFullDiskUnderTheRedirectionIsRuntimeError101) {
  ScratchDir dir;
  FatImageBuilder b = SmallImage();
  const std::string image = WriteImage(dir, "a.img", b);
  EXPECT_EQ(RunMorval(dir, "--drive A:=" + ShellQuote(image) + " '*.*'", "/dev/full").exit_code, 101);
  EXPECT_EQ(RunMorval(dir, "--drive A:=" + ShellQuote(image) + " '*.*' /F", "/dev/full").exit_code, 101);
  // A modification run stops at the first failed write, before it changes a file.
  const auto before = ReadFileBytes(image);
  EXPECT_EQ(RunMorval(dir, "--drive A:=" + ShellQuote(image) + " '*.*' +R+H", "/dev/full").exit_code, 101);
  EXPECT_EQ(ReadFileBytes(image), before);
}

// Ctrl-C while the output is held back by a reader that does not read: the program ends
// with 255 at once and the report stops where it was.
TEST(CommandLineBinary, CtrlCEndsTheRunWithExitCode255) {
  ScratchDir dir;
  FatImageBuilder b(16);
  for (const char* stem : {"AAAA", "BBBB"}) {
    b.Dir(stem);
    b.Files(stem, stem, 6000);  // far more report than a pipe and the program's buffer hold
  }
  const std::string image = WriteImage(dir, "big.img", b);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string drive = "A:=" + image;
  std::vector<std::string> args = {MORVAL_BINARY, "--drive", drive, "*.*", "/F"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, MORVAL_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);

  // The first bytes show that the program is running, with its handler in place; then it
  // fills the pipe and waits for us.
  char first[16];
  ASSERT_GT(::read(pipe_fds[0], first, sizeof first), 0);
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  std::string rest;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) rest.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(rest.find("Total of"), std::string::npos);
}

// Started with standard descriptors closed, the program opens them on /dev/null before
// any image: neither the banner nor a message can land in the image (which would then
// take descriptor 1 or 2).
TEST(CommandLineBinary, ClosedStandardDescriptorsLeaveTheImageAlone) {
  ScratchDir dir;
  FatImageBuilder b = SmallImage();
  const std::string image = WriteImage(dir, "a.img", b);
  const auto before = ReadFileBytes(image);
  const std::string a = std::string(MORVAL_BINARY) + " --drive A:=" + ShellQuote(image);
  const struct {
    std::string line;
    int exit_code;
  } cases[] = {
      {a + " '*.*' >&-", 0},
      {a + " '*.*' /F >&- 2>&-", 0},
      {a + " 'sub\\*.*' <&- >&- 2>&-", 0},
      {a + " </dev/null >/dev/null 2>&-", 2},  // the browser's "needs a terminal" on standard error
      {a + " --drive A:=x 2>&-", 2},              // a usage message
  };
  for (const auto& c : cases) {
    const int status = std::system(c.line.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << c.line;
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code) << c.line;
    EXPECT_EQ(ReadFileBytes(image), before) << c.line;
  }
}

}  // namespace
}  // namespace morval::test
