// What the command line leaves out is said on standard error, one line each, while
// standard output stays what the system writes: a pattern past 13 characters is cut, and
// the parameters past the second are ignored (as when the shell expands an unquoted *.*).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bounded_run.h"
#include "support/fat_test_env.h"

namespace morval::test {
namespace {

TEST(LeftOutParams, AreSaidOnStandardErrorAndChangeNothingElse) {
  ScratchDir dir;
  const std::string image = dir.Path("efi.img");
  MakeImageWithMtools(image, 12, {"EFI", "EFI\\DEBIAN"}, {{"EFI\\DEBIAN\\GRUBX64.EFI", "grub"}, {"A.TXT", "a"}});
  const std::string cut = "morval: pattern cut to 13 characters: ";
  const struct {
    const char* what;
    std::vector<std::string> params;
    std::vector<std::string> as_read;  // the same run as the program reads it
    std::string err;
  } cases[] = {
      {"a pattern of 13 characters", {"EFI\\DEBIAN\\*."}, {"EFI\\DEBIAN\\*."}, ""},
      {"a pattern of 14", {"EFI\\DEBIAN\\*.*"}, {"EFI\\DEBIAN\\*."}, cut + "EFI\\DEBIAN\\*.\n"},
      {"a long pattern of a find", {"EFI\\DEBIAN\\GRUBX64.EFI", "/F"}, {"EFI\\DEBIAN\\GR", "/F"},
       cut + "EFI\\DEBIAN\\GR\n"},
      {"a third parameter", {"A.TXT", "+R", "-H"}, {"A.TXT", "+R"},
       "morval: ignoring 1 more parameter (an unquoted wildcard?)\n"},
      {"an expanded wildcard", {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}, {"A.TXT", "B.TXT"},
       "morval: ignoring 2 more parameters (an unquoted wildcard?)\n"},
      {"both", {"EFI\\DEBIAN\\*.*", "/F", "x"}, {"EFI\\DEBIAN\\*.", "/F"},
       cut + "EFI\\DEBIAN\\*.\nmorval: ignoring 1 more parameter (an unquoted wildcard?)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The run as given first, then as read, each on a fresh copy: the first may change it.
    ScratchDir copies;
    const std::string given = copies.Path("given.img"), read = copies.Path("read.img");
    RunTool("cp " + ShellQuote(image) + " " + ShellQuote(given) + " && cp " + ShellQuote(image) + " " +
            ShellQuote(read));
    const ProgramRun run = RunBounded(MorvalOn(given, c.params));
    const ProgramRun plain = RunBounded(MorvalOn(read, c.as_read));
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(run.err.substr(c.err.size()), plain.err);  // a failure the run has anyway comes after
    EXPECT_EQ(run.out, plain.out);
    EXPECT_EQ(run.exit_code, plain.exit_code);
    EXPECT_EQ(ReadFileBytes(given), ReadFileBytes(read));
  }
}

}  // namespace
}  // namespace morval::test
