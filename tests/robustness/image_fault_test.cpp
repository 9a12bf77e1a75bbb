// An image that another MORVAL holds, one made read-only, and one removed or cut short
// while the browser has it mounted.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/browser_steps.h"
#include "support/fat_test_env.h"
#include "support/run_checks.h"
#include "support/tmux_session.h"

namespace morval::test {
namespace {


std::string MakeImage(const ScratchDir& dir, const std::string& name = "a.img") {
  const std::string image = dir.Path(name);
  MakeImageWithMtools(image, 12, {"SUB"},
                            {{"ONE.TXT", "one"}, {"TWO.TXT", "two"}, {"SUB\\THREE.TXT", "three"}});
  for (const char* file : {"ONE.TXT", "TWO.TXT", "SUB/THREE.TXT"})
    RunTool("mattrib -i " + ShellQuote(image) + " -a ::/" + file);
  return image;
}

// Readers share an image: a listing, a find and a second browser run while a browser
// reads it. A modification run wants it alone and is refused, naming the holder.
TEST(ImageFaults, ReadersShareAnImageAndAWriterIsRefusedWhileOthersHoldIt) {
  ScratchDir dir;
  const std::string image = MakeImage(dir);
  TmuxSession browser({MORVAL_BINARY, "--drive", "A:=" + image});
  ASSERT_TRUE(browser.WaitForText("F8: Filefind"));
  const std::vector<std::uint8_t> before = ReadFileBytes(image);
  const ProgramRun listing = RunBounded(MorvalOn(image, {"*.*"}));
  EXPECT_EQ(listing.exit_code, 0) << listing.Describe();
  EXPECT_NE(listing.out.find("ONE.TXT"), std::string::npos) << listing.out;
  const ProgramRun find = RunBounded(MorvalOn(image, {"*.TXT", "/F"}));
  EXPECT_EQ(find.exit_code, 0) << find.Describe();
  EXPECT_NE(find.out.find("Total of 3 files found"), std::string::npos) << find.out;

  const ProgramRun change = RunBounded(MorvalOn(image, {"*.*", "+R"}));
  EXPECT_TRUE(RefusedTheMount(change));
  EXPECT_TRUE(std::regex_search(change.err, std::regex("in use by another program \\(pid [0-9]+, morval\\)")))
      << change.err;
  // A second browser reads alongside.
  TmuxSession other({MORVAL_BINARY, "--drive", "A:=" + image});
  EXPECT_TRUE(other.WaitForText("F8: Filefind")) << other.Capture();
  other.SendKeys({"F4"});
  EXPECT_EQ(other.WaitForExit(), 0);
  EXPECT_TRUE(before == ReadFileBytes(image));
  browser.SendKeys({"F4"});
  EXPECT_EQ(browser.WaitForExit(), 0);
  // Once the readers have ended, a writer has the image.
  EXPECT_EQ(RunBounded(MorvalOn(image, {"*.*", "+R"})).exit_code, 0);
  EXPECT_EQ(test::MattribLetters(image, "ONE.TXT"), "R");
}

TEST(ImageFaults, AReadOnlyImageFailsEveryChangeWithStatus150AndStaysUnchanged) {
  ScratchDir dir;
  const std::string image = MakeImage(dir);
  ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
  const std::vector<std::uint8_t> before = ReadFileBytes(image);

  const ProgramRun change = RunBounded(MorvalOn(image, {"*.*", "+R"}));
  EXPECT_TRUE(ReportedItsEnd(change, RunKind::kModification, "*.*"));
  EXPECT_EQ(change.exit_code, 150) << change.Describe();
  // The first file's report line is the last: the run stops at the first failure.
  EXPECT_TRUE(std::regex_search(change.out, std::regex("\nONE\\.TXT {9}\n$"))) << change.out;

  const ProgramRun in_subdir = RunBounded(MorvalOn(image, {"SUB\\*.*", "-A"}));
  EXPECT_EQ(in_subdir.exit_code, 150) << in_subdir.Describe();

  // Reading is not writing: a listing and a find work as ever.
  const ProgramRun listing = RunBounded(MorvalOn(image, {"*.*"}));
  EXPECT_EQ(listing.exit_code, 0) << listing.Describe();
  EXPECT_NE(listing.out.find("ONE.TXT"), std::string::npos);
  const ProgramRun find = RunBounded(MorvalOn(image, {"*.TXT", "/F"}));
  EXPECT_EQ(find.exit_code, 0) << find.Describe();
  EXPECT_NE(find.out.find("Total of 3 files found"), std::string::npos) << find.out;

  EXPECT_TRUE(before == ReadFileBytes(image)) << "a write-protected image was written";
  EXPECT_EQ(MattribLetters(image, "ONE.TXT"), "");
}

TEST(ImageFaults, AReadOnlyImageInTheBrowserShowsTheFailureOfF3) {
  ScratchDir dir;
  const std::string image = MakeImage(dir);
  ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
  const std::vector<std::uint8_t> before = ReadFileBytes(image);
  TmuxSession tmux({MORVAL_BINARY, "--drive", "A:=" + image});
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind"));
  tmux.SendKeys({"F3"});
  ASSERT_TRUE(tmux.WaitForText("Enter the Filename"));
  tmux.SendText("*.*");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("Read Only ?"));
  tmux.SendKeys({"y", "n", "n", "n"});
  EXPECT_TRUE(tmux.WaitForText("Disk is write protected...")) << tmux.Capture();
  tmux.SendKeys({"x"});
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind"));
  tmux.SendKeys({"F4"});
  EXPECT_EQ(tmux.WaitForExit(), 0);
  EXPECT_TRUE(before == ReadFileBytes(image));
}

// The browser keeps working on what it opened: the removed file lives on until it ends.
TEST(ImageFaults, AnImageRemovedWhileTheBrowserHasItMountedCausesNoCrash) {
  ScratchDir dir;
  const std::string image = MakeImage(dir);
  TmuxSession tmux({MORVAL_BINARY, "--drive", "A:=" + image});
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind"));
  ASSERT_EQ(::unlink(image.c_str()), 0);
  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForText("Enter Directory Name"));
  tmux.SendText("SUB");
  tmux.SendKeys({"Enter"});
  EXPECT_TRUE(tmux.WaitForText("A:\\SUB ")) << tmux.Capture();
  tmux.SendKeys({"F3"});
  ASSERT_TRUE(tmux.WaitForText("Enter the Filename"));
  tmux.SendText("*.*");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("Read Only ?"));
  tmux.SendKeys({"n", "y", "n", "n"});
  EXPECT_TRUE(tmux.WaitForText("Hidden")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind"));
  tmux.SendKeys({"F4"});
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.Capture();
  EXPECT_FALSE(std::filesystem::exists(image));
}

// Cut to nothing under the browser: every read fails, which the screens show as nothing
// found; the program itself goes on and ends normally.
TEST(ImageFaults, AnImageCutShortWhileTheBrowserHasItMountedCausesNoCrash) {
  ScratchDir dir;
  const std::string image = MakeImage(dir);
  TmuxSession tmux({MORVAL_BINARY, "--drive", "A:=" + image});
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind"));
  ASSERT_EQ(::truncate(image.c_str(), 0), 0);
  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForText("Enter Directory Name"));
  tmux.SendText("SUB");
  tmux.SendKeys({"Enter"});
  ASSERT_GE(WaitForOneOf(tmux, {"try again"}), 0);
  tmux.SendKeys({"n"});
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind")) << tmux.Capture();
  tmux.SendKeys({"F3"});
  ASSERT_TRUE(tmux.WaitForText("Enter the Filename"));
  tmux.SendText("*.*");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("Read Only ?"));
  tmux.SendKeys({"y", "n", "n", "n"});
  // The root's entries may still be known from before the cut: then the change itself
  // fails, and says so.
  const int seen = WaitForOneOf(tmux, {"Try again", "Error 162"});
  ASSERT_GE(seen, 0);
  tmux.SendKeys({"n"});
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind")) << tmux.Capture();
  tmux.SendKeys({"F4"});
  const std::optional<int> code = tmux.WaitForExit();
  ASSERT_TRUE(code.has_value()) << tmux.Capture();
  EXPECT_TRUE(IsProgramExitCode(*code)) << *code << "\n" << tmux.Capture();
  EXPECT_EQ(std::filesystem::file_size(image), 0u) << "the program wrote into the cut image";
}

}  // namespace
}  // namespace morval::test
