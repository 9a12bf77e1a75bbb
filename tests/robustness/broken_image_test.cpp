// Every broken image of the corpus through the real binary: listings, a drive-wide find,
// modification runs and the browser. Whatever the damage, the program ends by itself with
// a status or a one-line reason, and writes to the image only the attribute bytes of a
// modification run.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "support/bounded_run.h"
#include "support/broken_images.h"
#include "support/browser_steps.h"
#include "support/fat_test_env.h"
#include "support/run_checks.h"
#include "support/tmux_session.h"

namespace morval::test {
namespace {


std::string CopyIntoScratch(const BrokenImage& image, const ScratchDir& dir) {
  const std::string copy = dir.Path(std::string(image.name) + ".img");
  std::filesystem::copy_file(CorpusFile(image), copy);
  return copy;
}

class BrokenImageTest : public ::testing::TestWithParam<BrokenImage> {};

struct CommandLineCase {
  RunKind kind;
  std::vector<std::string> params;
  std::string shown;  // the pattern as the header names it
};

const CommandLineCase kCommandLineCases[] = {
    {RunKind::kListing, {"*.*"}, "*.*"},
    {RunKind::kListing, {"SUB\\*.*"}, "SUB\\*.*"},
    {RunKind::kListing, {"sub\\deep\\*.*"}, "sub\\deep\\*.*"},
    {RunKind::kFind, {"*.*", "/F"}, "*.*"},
    {RunKind::kFind, {"*.TXT", "/f"}, "*.TXT"},
    {RunKind::kModification, {"*.*", "+A"}, "*.*"},
    {RunKind::kModification, {"SUB\\*.*", "+a"}, "SUB\\*.*"},
    {RunKind::kModification, {"sub\\deep\\*.*", "+R-A"}, "SUB\\DEEP\\*.*"},
};

TEST_P(BrokenImageTest, CommandLineRunsEndWithAStatusAndWriteOnlyTheirChanges) {
  const BrokenImage& image = GetParam();
  ScratchDir dir;
  const std::string copy = CopyIntoScratch(image, dir);
  for (const CommandLineCase& c : kCommandLineCases) {
    SCOPED_TRACE(image.damage + std::string(": morval ") + c.params[0] + (c.params.size() > 1 ? " " + c.params[1] : ""));
    const std::vector<std::uint8_t> before = ReadFileBytes(copy);
    const ProgramRun run = RunBounded(MorvalOn(copy, c.params));
    if (image.outcome == MountOutcome::kRefused) {
      EXPECT_TRUE(RefusedTheMount(run));
    } else {
      EXPECT_TRUE(ReportedItsEnd(run, c.kind, c.shown));
    }
    const std::vector<std::uint8_t> after = ReadFileBytes(copy);
    if (c.kind == RunKind::kModification && image.outcome == MountOutcome::kMounts) {
      EXPECT_TRUE(OnlyAttributeBitsDiffer(before, after));
      // Nothing changed that the report does not name as changed.
      EXPECT_LE(ChangedBytes(before, after), ReportedSuccesses(run)) << run.out;
    } else {
      EXPECT_TRUE(before == after) << "the image was written";
    }
  }
}

// A run-time error stop of the browser leaves its line on the screen, with the status as
// the exit code.
void ExpectBrowserStop(const TmuxSession& tmux, int code) {
  EXPECT_TRUE(code == 0 || tmux.Capture().find("Runtime error " + std::to_string(1000 + code).substr(1)) !=
                               std::string::npos)
      << "exit code " << code << "\n"
      << tmux.Capture();
}

TEST_P(BrokenImageTest, TheBrowserOpensWalksReportsFindsAndExits) {
  const BrokenImage& image = GetParam();
  ScratchDir dir;
  const std::string copy = CopyIntoScratch(image, dir);
  const std::vector<std::uint8_t> before = ReadFileBytes(copy);
  TmuxSession tmux({MORVAL_BINARY, "--drive", "A:=" + copy});
  if (image.outcome == MountOutcome::kRefused) {
    EXPECT_EQ(tmux.WaitForExit(), 2);
    EXPECT_TRUE(tmux.WaitForText("morval: drive A: ")) << tmux.Capture();
    EXPECT_TRUE(before == ReadFileBytes(copy)) << "the image was written";
    return;
  }
  const auto finish = [&] {
    const std::optional<int> code = tmux.WaitForExit();
    ASSERT_TRUE(code.has_value()) << "the browser did not end:\n" << tmux.Capture();
    EXPECT_TRUE(IsProgramExitCode(*code)) << *code << "\n" << tmux.Capture();
    ExpectBrowserStop(tmux, *code);
    ExpectSaneTerminal(tmux);
    EXPECT_TRUE(before == ReadFileBytes(copy)) << "the image was written";
  };
  if (WaitForOneOf(tmux, {"F8: Filefind"}) < 0) return finish();

  tmux.SendKeys({"F1"});
  if (WaitForOneOf(tmux, {"Enter Directory Name"}) < 0) return finish();
  tmux.SendText("SUB");
  tmux.SendKeys({"Enter"});
  if (const int seen = WaitForOneOf(tmux, {"try again", "A:\\SUB "}); seen < 0) {
    return finish();
  } else if (seen == 0) {
    tmux.SendKeys({"n"});
  }
  if (WaitForOneOf(tmux, {"F8: Filefind"}) < 0) return finish();
  // One level further, where some of the damage is.
  tmux.SendKeys({"F1"});
  if (WaitForOneOf(tmux, {"Enter Directory Name"}) < 0) return finish();
  tmux.SendText("DEEP");
  tmux.SendKeys({"Enter"});
  if (const int seen = WaitForOneOf(tmux, {"try again", "\\DEEP "}); seen < 0) {
    return finish();
  } else if (seen == 0) {
    tmux.SendKeys({"n"});
  }
  if (WaitForOneOf(tmux, {"F8: Filefind"}) < 0) return finish();

  // The disk report counts the free clusters of whatever FAT there is.
  tmux.SendKeys({"F6"});
  if (WaitForOneOf(tmux, {"PRESS ANY KEY"}) < 0) return finish();
  tmux.SendKeys({"x"});
  if (WaitForOneOf(tmux, {"F8: Filefind"}) < 0) return finish();

  tmux.SendKeys({"F8"});
  if (WaitForOneOf(tmux, {"Enter the name"}) < 0) return finish();
  tmux.SendText("*.*");
  tmux.SendKeys({"Enter"});
  if (WaitForOneOf(tmux, {"Press any key"}) < 0) return finish();
  tmux.SendKeys({"x"});
  if (WaitForOneOf(tmux, {"F8: Filefind"}) < 0) return finish();
  tmux.SendKeys({"F4"});
  finish();
}

std::string CaseName(const ::testing::TestParamInfo<BrokenImage>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, BrokenImageTest, ::testing::ValuesIn(BrokenImages()), CaseName);

}  // namespace
}  // namespace morval::test
