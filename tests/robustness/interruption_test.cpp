// Ctrl-C (SIGINT) and SIGTERM in the middle of long runs: a modification run over
// thousands of files, a drive-wide find, the browser's F3. The image stays consistent for
// fsck.fat, every file's attribute is either the old or the new one, and the terminal is
// restored.
//
// A run reaches its middle without timing: its standard output is a pipe that the test
// leaves unread after the first lines, so the program blocks in a write, a few thousand
// files into its work, until the signal has been sent.
#include <signal.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/browser_steps.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/run_checks.h"
#include "support/tmux_session.h"

namespace morval::test {
namespace {


constexpr int kManyFiles = 20'000;
constexpr std::uint8_t kOld = 0x00, kNew = 0x20;

// A FAT32 with the files in one directory, BIG, each without attributes. (The browser
// pages a long listing, so the root stays short.)
std::string MakeManyFilesImage(const ScratchDir& dir) {
  const std::string image = dir.Path("many.img");
  FatImageBuilder b(32);
  b.Dir("BIG");
  b.Files("BIG", "F", kManyFiles, {.attr = kOld});
  b.WriteTo(image);
  return image;
}

// A FAT32 of 400 directories of 25 files each, in TREE.
std::string MakeWideTreeImage(const ScratchDir& dir) {
  const std::string image = dir.Path("tree.img");
  FatImageBuilder b(32);
  b.Dir("TREE");
  for (int d = 1; d <= 400; ++d) {
    const std::string name = "TREE\\DIR" + std::to_string(d);
    b.Dir(name);
    b.Files(name, "F", 25, {.attr = kOld, .size = 100});
  }
  b.WriteTo(image);
  return image;
}

bool FsckIsClean(const std::string& image, std::string* output = nullptr) {
  const ToolRun r = RunTool("fsck.fat -n " + ShellQuote(image));
  if (output) *output = r.output;
  return r.exit_code == 0;
}

// Every attribute byte that moved went from the old value to the new one, and the files
// changed are the first ones in directory order: the run stopped between two files.
struct ChangeSurvey {
  bool only_old_to_new = true;
  bool a_prefix = true;
  int changed = 0;
};

ChangeSurvey SurveyChanges(const std::string& image, const std::vector<std::uint8_t>& before) {
  const std::vector<std::uint8_t> after = ReadFileBytes(image);
  ChangeSurvey s;
  if (!OnlyAttributeBitsDiffer(before, after)) s.only_old_to_new = false;
  const std::string listing = RunTool("mattrib -i " + ShellQuote(image) + " '::/BIG/*'").output;
  bool unchanged_seen = false;
  std::size_t files = 0;
  for (std::size_t at = 0; (at = listing.find("::/BIG/F", at)) != std::string::npos; ++at) {
    const std::size_t line_start = listing.rfind('\n', at) == std::string::npos ? 0 : listing.rfind('\n', at) + 1;
    const std::string flags = listing.substr(line_start, at - line_start);
    const bool changed = flags.find('A') != std::string::npos;
    if (flags.find_first_of("RHS") != std::string::npos) s.only_old_to_new = false;
    if (changed && unchanged_seen) s.a_prefix = false;
    unchanged_seen |= !changed;
    s.changed += changed;
    ++files;
  }
  if (files != static_cast<std::size_t>(kManyFiles)) s.only_old_to_new = false;
  return s;
}

// Polls the attribute byte of the first file until the change reaches it.
bool WaitForFirstChange(const std::string& image, const std::vector<std::uint8_t>& before) {
  static constexpr char kFirst[] = "F0001   DAT";
  const auto record = std::search(before.begin(), before.end(), kFirst, kFirst + 11);
  if (record == before.end()) return false;
  const auto attr_at = static_cast<off_t>(record - before.begin()) + 11;
  const int fd = ::open(image.c_str(), O_RDONLY);
  const auto end = std::chrono::steady_clock::now() + TmuxSession::kDefaultWait;
  std::uint8_t attr = kOld;
  while (::pread(fd, &attr, 1, attr_at) == 1 && attr == kOld && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::close(fd);
  return attr == kNew;
}

int ReportedChanges(const std::string& out) {
  int n = 0;
  for (std::size_t at = 0; (at = out.find(" Attr\n", at)) != std::string::npos; ++at) ++n;
  return n;
}

// SIGINT is Ctrl-Break: exit code 255. SIGTERM ends the command-line run at once.
bool EndedBy(const ProgramRun& run, int sig) {
  if (!run.finished || run.HasFaultReport()) return false;
  if (sig == SIGINT) return !run.signalled && run.exit_code == 255;
  return (run.signalled && run.signal == SIGTERM) || (!run.signalled && run.exit_code == 128 + SIGTERM);
}

TEST(Interruptions, ASignalInAModificationRunLeavesEveryFileOldOrNew) {
  ScratchDir dir;
  const std::string pristine = MakeManyFilesImage(dir);
  std::string fsck;
  ASSERT_TRUE(FsckIsClean(pristine, &fsck)) << fsck;
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    const std::string image = dir.Path("run.img");
    std::filesystem::copy_file(pristine, image, std::filesystem::copy_options::overwrite_existing);
    const std::vector<std::uint8_t> before = ReadFileBytes(image);

    RunningProgram program(MorvalOn(image, {"BIG\\*.*", "+A"}), {.sink = OutputSink::kPipe});
    ASSERT_TRUE(program.WaitForOutput("F0010.DAT       Attr\n"));
    program.Signal(sig);
    const ProgramRun run = program.Wait();
    EXPECT_TRUE(EndedBy(run, sig)) << run.Describe();

    EXPECT_TRUE(FsckIsClean(image, &fsck)) << fsck;
    const ChangeSurvey s = SurveyChanges(image, before);
    EXPECT_TRUE(s.only_old_to_new);
    EXPECT_TRUE(s.a_prefix);
    // Stopped in the middle; every change reported is on the disk.
    EXPECT_LT(s.changed, kManyFiles);
    EXPECT_GE(s.changed, ReportedChanges(run.out));

  }
}

// The reader of the report goes away in the middle (as `| head` does): the run ends at
// the next write, by SIGPIPE or by the failed write's run-time error 101.
TEST(Interruptions, AReaderThatGoesAwayEndsAModificationRunBetweenTwoFiles) {
  ScratchDir dir;
  const std::string image = MakeManyFilesImage(dir);
  const std::vector<std::uint8_t> before = ReadFileBytes(image);
  RunningProgram program(MorvalOn(image, {"BIG\\*.*", "+A"}), {.sink = OutputSink::kPipe});
  ASSERT_TRUE(program.WaitForOutput("F0010.DAT       Attr\n"));
  program.CloseOutput();
  const ProgramRun run = program.Wait();
  EXPECT_TRUE(run.finished && !run.HasFaultReport()) << run.Describe();
  EXPECT_TRUE((run.signalled && run.signal == SIGPIPE) || (!run.signalled && run.exit_code == 101)) << run.Describe();
  std::string fsck;
  EXPECT_TRUE(FsckIsClean(image, &fsck)) << fsck;
  const ChangeSurvey s = SurveyChanges(image, before);
  EXPECT_TRUE(s.only_old_to_new);
  EXPECT_TRUE(s.a_prefix);
  EXPECT_LT(s.changed, kManyFiles);
}

TEST(Interruptions, ASignalInAFindEndsItAndWritesNothing) {
  ScratchDir dir;
  const std::string image = MakeWideTreeImage(dir);
  const std::vector<std::uint8_t> before = ReadFileBytes(image);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    RunningProgram program(MorvalOn(image, {"*.*", "/F"}), {.sink = OutputSink::kPipe});
    ASSERT_TRUE(program.WaitForOutput("A:\\TREE\\DIR2\n"));
    program.Signal(sig);
    const ProgramRun run = program.Wait();
    EXPECT_TRUE(EndedBy(run, sig)) << run.Describe();
    EXPECT_EQ(run.out.find("Total of "), std::string::npos) << "the find ran to its end";
    EXPECT_TRUE(before == ReadFileBytes(image)) << "the image was written";
  }
}

TEST(Interruptions, CtrlCDuringTheBrowsersAttributeChangeRestoresTheTerminal) {
  ScratchDir dir;
  const std::string image = MakeManyFilesImage(dir);
  const std::vector<std::uint8_t> before = ReadFileBytes(image);
  TmuxSession tmux({MORVAL_BINARY, "--drive", "A:=" + image});
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind"));
  tmux.SendKeys({"F3"});
  ASSERT_TRUE(tmux.WaitForText("Enter the Filename"));
  tmux.SendText("BIG\\*.*");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("Read Only ?"));
  tmux.SendKeys({"n", "n", "n"});
  ASSERT_TRUE(tmux.WaitForText("Archive   ?"));
  tmux.SendKeys({"y"});
  // SIGINT as the terminal sends it for Ctrl-C, once the first file has changed: most
  // likely in the middle of the 20,000 changes, but whenever it comes it is Ctrl-Break.
  EXPECT_TRUE(WaitForFirstChange(image, before));
  ::kill(tmux.ProgramPid(), SIGINT);
  EXPECT_EQ(tmux.WaitForExit(), 255) << tmux.Capture();
  ExpectSaneTerminal(tmux);
  std::string fsck;
  EXPECT_TRUE(FsckIsClean(image, &fsck)) << fsck;
  const ChangeSurvey s = SurveyChanges(image, before);
  EXPECT_TRUE(s.only_old_to_new);
  EXPECT_TRUE(s.a_prefix);
}

TEST(Interruptions, CtrlCDuringTheBrowsersFindRestoresTheTerminal) {
  ScratchDir dir;
  const std::string image = MakeWideTreeImage(dir);
  const std::vector<std::uint8_t> before = ReadFileBytes(image);
  TmuxSession tmux({MORVAL_BINARY, "--drive", "A:=" + image});
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind"));
  tmux.SendKeys({"F8"});
  ASSERT_TRUE(tmux.WaitForText("Enter the name"));
  tmux.SendText("*.*");
  tmux.SendKeys({"Enter"});
  ASSERT_GE(WaitForOneOf(tmux, {"A:\\TREE\\DIR", "Press any key"}), 0);
  // In the middle of the walk, or at the key it waits for after it: Ctrl-Break either way.
  ::kill(tmux.ProgramPid(), SIGINT);
  EXPECT_EQ(tmux.WaitForExit(), 255) << tmux.Capture();
  ExpectSaneTerminal(tmux);
  EXPECT_TRUE(before == ReadFileBytes(image)) << "the image was written";
}

TEST(Interruptions, TerminationSignalsInTheBrowserRestoreTheTerminal) {
  ScratchDir dir;
  const std::string image = MakeWideTreeImage(dir);
  const std::vector<std::uint8_t> before = ReadFileBytes(image);
  for (int sig : {SIGTERM, SIGHUP}) {
    TmuxSession tmux({MORVAL_BINARY, "--drive", "A:=" + image});
    ASSERT_TRUE(tmux.WaitForText("F8: Filefind"));
    tmux.SendKeys({"F1"});
    ASSERT_TRUE(tmux.WaitForText("Enter Directory Name"));
    ::kill(tmux.ProgramPid(), sig);
    EXPECT_EQ(tmux.WaitForExit(), 128 + sig) << tmux.Capture();
    ExpectSaneTerminal(tmux);
  }
  EXPECT_TRUE(before == ReadFileBytes(image)) << "the image was written";
}

}  // namespace
}  // namespace morval::test
