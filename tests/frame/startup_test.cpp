// The program as a user starts it: host options, usage errors, the choice of mode, and the
// run-time error stop, through the real binary.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "program/io_check.h"
#include "program/program.h"
#include "program/program_state.h"
#include "frame/version_text.h"
#include "platform/console/stdout_output.h"
#include "support/fat_test_env.h"

namespace morval {
namespace {

// The exit code stays -1 for a run that did not end by itself, for example one stopped by a
// signal, so no expected code can match it.
struct ProcessRun {
  int exit_code = -1;
  std::string out, err;
};

// Runs the binary with stdin from /dev/null (no terminal), capturing both outputs.
ProcessRun RunMorval(const std::string& args, const test::ScratchDir& dir) {
  const std::string out = dir.Path("out.txt"), err = dir.Path("err.txt");
  // The arguments go to the shell as they are. A caller must put single quotes round a pattern, or
  // the shell would expand *.* to the names in the working directory.
  const std::string cmd = std::string(MORVAL_BINARY) + " " + args + " </dev/null >" + out + " 2>" + err;
  ProcessRun r;
  const int status = std::system(cmd.c_str());
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto slurp = [](const std::string& path) {
    const auto bytes = test::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  };
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

// A command-line run on a FAT image maps no library it does not use: libblkid waits for
// bytes no probe of ours claims, terminfo's library for the browser, libnbd for a
// container (the loader's own trace, LD_DEBUG=files, names every library it maps).
TEST(Startup, ACommandLineRunOnAnImageMapsNoLibraryItDoesNotUse) {
  // LD_DEBUG is set in the test's own environment because the runs inherit it from there. It is
  // taken away again before the checks, so that later tests get a clean standard error.
  test::ScratchDir dir;
  const std::string image = dir.Path("a.img");
  test::MakeImageWithMtools(image, 12, {"DOS"}, {{"DOS\\EDIT.COM", "e"}, {"README", "r"}});
  ::setenv("LD_DEBUG", "files", 1);
  const ProcessRun listed = RunMorval("--drive A:=" + image + " 'A:*.*'", dir);
  const ProcessRun found = RunMorval("--drive A:=" + image + " 'A:*.*' /F", dir);
  const ProcessRun changed = RunMorval("--drive A:=" + image + " 'A:*.*' +A", dir);
  ::unsetenv("LD_DEBUG");
  for (const ProcessRun* run : {&listed, &found, &changed}) {
    EXPECT_EQ(run->exit_code, 0) << run->out << run->err;
    // Without this line the checks below would pass on an empty trace, since a library that was
    // never reported cannot be found.
    EXPECT_NE(run->err.find("file=libc.so.6"), std::string::npos) << "no trace of the loader:\n" << run->err;
    for (const char* library : {"libblkid", "libtinfo", "libncurses", "libnbd"})
      EXPECT_EQ(run->err.find(library), std::string::npos) << library << " mapped:\n" << run->err;
  }
  // Shows that the third run really got as far as the file, so the libraries were absent from a
  // run that did its work.
  EXPECT_NE(changed.out.find("README          Attr"), std::string::npos) << changed.out;
}

TEST(Startup, HelpAndVersionAnswerOnStandardOutput) {
  test::ScratchDir dir;
  const ProcessRun help = RunMorval("--help", dir);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--drive X:=PATH"), std::string::npos);
  EXPECT_NE(help.out.find("--partition X:=N"), std::string::npos);
  // The exit codes, each with its words from the status table.
  for (const char* code : {"0 done", "2 usage error", "255 Ctrl-C", "3 path not found", "15 no such drive",
                           "150 disk is write-protected", "152 no disk in drive"})
    EXPECT_NE(help.out.find(code), std::string::npos) << code;
  // It fits an 80x24 terminal.
  std::size_t lines = 0, widest = 0;
  // Each newline ends one line, and its width is the distance from the line's start. Text after
  // the last newline would not be counted.
  for (std::size_t start = 0, end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1) {
    ++lines;
    widest = std::max(widest, end - start);
  }
  // One row and one column are left over: the prompt needs the 24th row, and a line of 80 could
  // wrap on some terminals.
  EXPECT_LE(lines, 23u);
  EXPECT_LE(widest, 79u);
  const ProcessRun version = RunMorval("--version", dir);
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, VersionText());
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "morval 5.03");
}

TEST(Startup, UsageErrorsAreOneLineOnStandardErrorWithExitCode2AndTouchNothing) {
  test::ScratchDir dir;
  const std::string image = dir.Path("a.img");
  test::MakeImageWithMtools(image, 12, {}, {{"IO.SYS", "x"}});
  // The image's bytes are kept so that the end of the test can show that no refused run wrote to
  // it.
  const auto before = test::ReadFileBytes(image);
  const std::string not_fat = dir.Path("text.txt");
  std::FILE* f = std::fopen(not_fat.c_str(), "w");
  std::fputs("hello\n", f);
  std::fclose(f);
  // In turn these are an unknown option, an image that does not exist, a file that is no FAT
  // image, one letter given twice, and a partition asked of a folder. The +H in the fourth would
  // change the image if the run were not refused first.
  const std::string cases[] = {
      "--bogus '*.*'",
      "--drive A:=" + dir.Path("missing.img") + " '*.*'",
      "--drive A:=" + not_fat + " '*.*'",
      "--drive A:=" + image + " --drive a:=" + image + " '*.* +H'",
      "--partition A:=2 --drive A:=" + dir.path() + " x",
  };
  for (const auto& args : cases) {
    const ProcessRun r = RunMorval(args, dir);
    EXPECT_EQ(r.exit_code, 2) << args;
    EXPECT_TRUE(r.out.empty()) << args;
    // The whole text must match, and the middle part takes no newline, so a second line or a
    // missing line end fails.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("morval: [^\n]+\n"))) << args << ": " << r.err;
  }
  EXPECT_EQ(test::ReadFileBytes(image), before);
}

TEST(Startup, InteractiveModeWithoutATerminalSaysSoAndExits2) {
  test::ScratchDir dir;
  // RunMorval gives the program /dev/null as input and files as outputs, so none of the three is a
  // terminal. All three argument texts choose interactive mode.
  for (const char* args : {"", "/m", "/M"}) {
    const ProcessRun r = RunMorval(args, dir);
    EXPECT_EQ(r.exit_code, 2) << args;
    EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
  }
}

TEST(Startup, AnyOtherFirstParameterIsCommandLineMode) {
  test::ScratchDir dir;
  const std::string image = dir.Path("a.img");
  test::MakeImageWithMtools(image, 12, {}, {{"MONO", "x"}});
  // The word must be exactly /m to choose interactive mode: /mono only begins with it, and -m has
  // the wrong sign. The listing's heading repeats the word as typed.
  for (const char* first : {"/mono", "-m", "MONO"}) {
    const ProcessRun r = RunMorval("--drive A:=" + image + " " + first, dir);
    EXPECT_EQ(r.exit_code, 0) << first;
    EXPECT_NE(r.out.find(std::string("Listing files that match ") + first), std::string::npos) << r.out;
  }
  // Without --drive, C: is the host file system, in the working directory.
  const std::string cmd = "cd " + dir.path() + " && " + MORVAL_BINARY + " '*.IMG' > " + dir.Path("c.txt");
  // The shell changes directory only for this command, so the test's own working directory stays
  // as it was. The image is a.img on the host and is listed as A.IMG.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto listed = test::ReadFileBytes(dir.Path("c.txt"));
  EXPECT_NE(std::string(listed.begin(), listed.end()).find("A.IMG           Attr\n"), std::string::npos);
}

TEST(ProgramState, StartsWithTheDocumentedValues) {
  ProgramState s;
  EXPECT_EQ(s.Wildcard.str(), "*.*");
  EXPECT_EQ(s.LastKey, '\x01');
  EXPECT_TRUE(s.CurrentDir.empty());
  EXPECT_TRUE(s.StartDir.empty());
  // Text longer than the field is cut without an error: 70 characters leave 65 here, and 90 leave
  // 80 in FoundDirText below.
  s.StartDir = std::string(70, 'X');
  EXPECT_EQ(s.StartDir.size(), 65u);
  // A pattern is taken to 13 characters, as DOS takes it, unless long names are on.
  Program program;
  EXPECT_EQ(program.PatternRoom(), 13u);
  program.long_names = true;
  EXPECT_EQ(program.PatternRoom(), 260u);
  s.FoundDirText = std::string(90, 'D');
  EXPECT_EQ(s.FoundDirText.size(), 80u);
}

TEST(RuntimeErrorStop, FlushesStandardOutputFirst) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The stop ends the process, so it runs in a child, and the parent reads what the child wrote
  // through the pipe.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    // Descriptor 1 is already the pipe here, so what is written reaches the parent. The last text
    // has no line end, which makes it the part most easily lost or printed late if the stop did
    // not flush.
    StdoutOutput out(1);
    out.Write("Modifying files that match *.*");
    out.EndLine();
    out.Write("unended");
    IoCheck(DosError::kPathNotFound, "cannot change to directory A:\\SUB");
    // Reached only if IoCheck returns; 99 then differs from the expected 3. _Exit also keeps the
    // child from running on into the rest of the tests.
    std::_Exit(99);
  }
  ::close(fds[1]);
  // The parent has closed its own write end by now; while that stayed open, read would never
  // report the end and this loop would wait forever. Reading comes before waitpid so that the
  // child cannot block on a full pipe.
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // The error line follows "unended" directly, which proves the order: the program's own text
  // first, then the error.
  EXPECT_TRUE(std::regex_match(got, std::regex("Modifying files that match \\*\\.\\*\nunended"
                                               "Runtime error 003 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
      << got;
}

}  // namespace
}  // namespace morval
