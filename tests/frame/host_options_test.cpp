/*
 * Checks how the words of the host's command line are sorted into options and the program's own
 * parameters. Each test hands ParseHostOptions a list of words and reads the result, which holds
 * either the options or an error text. The tests therefore look at options before they read its
 * fields.
 */
#include "frame/host_options.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

using Args = std::vector<std::string>;

TEST(HostOptions, DrivesComeFirstAndTheRestAreParameters) {
  // Both spellings are covered, the value as the next word and after an equals sign. The letter a
  // comes back as A, and "E:=" is accepted with an empty path.
  const auto r = ParseHostOptions({"--drive", "a:=boot.img", "--drive=B:=/srv/share", "--drive", "E:=", "*.*", "+R"});
  ASSERT_TRUE(r.options) << r.error;
  ASSERT_EQ(r.options->drives.size(), 3u);
  EXPECT_EQ(r.options->drives[0].letter, 'A');
  EXPECT_EQ(r.options->drives[0].path, "boot.img");
  EXPECT_EQ(r.options->drives[1].path, "/srv/share");
  EXPECT_TRUE(r.options->drives[2].path.empty());
  EXPECT_EQ(r.options->params, (Args{"*.*", "+R"}));
}

// A parameter is split at blanks and tabs as a DOS command line would be, so the one word "a b\tc"
// arrives as a, b and c.
TEST(HostOptions, DoubleDashEndsOptionsAndParametersAreDosWords) {
  const auto r = ParseHostOptions({"--", "--drive", "a b\tc", "/m"});
  ASSERT_TRUE(r.options);
  EXPECT_TRUE(r.options->drives.empty());
  EXPECT_EQ(r.options->params, (Args{"--drive", "a", "b", "c", "/m"}));
  EXPECT_EQ(ParseHostOptions({"caf\xC3\xA9.txt"}).options->params, (Args{"caf\x82.txt"}));  // UTF-8 in, code page 437 out
}

// A word that names a host option is that option wherever it stands before a lone "--";
// after it, and for words with one dash, the word is the program's.
TEST(HostOptions, OptionsStandAnywhereBeforeTheDoubleDash) {
  // Only the first lone "--" is taken out. In the last row the words FILE, -, --, --, --x leave
  // FILE, -, --, --x, so the second "--" is a parameter like the rest.
  struct Case {
    Args args;
    bool help;
    std::size_t drives;
    Args params;
  } cases[] = {
      {{"SECRET.DAT", "--help"}, true, 0, {"SECRET.DAT"}},
      {{"*.*", "--drive", "A:=a.img", "+H"}, false, 1, {"*.*", "+H"}},
      {{"*.*", "--drive=A:=a.img"}, false, 1, {"*.*"}},
      {{"FILE", "--", "--help"}, false, 0, {"FILE", "--help"}},
      {{"--", "--drive", "A:=x"}, false, 0, {"--drive", "A:=x"}},
      {{"FILE", "-h", "-m"}, false, 0, {"FILE", "-h", "-m"}},
      {{"FILE", "-", "--", "--", "--x"}, false, 0, {"FILE", "-", "--", "--x"}},
  };
  for (const auto& c : cases) {
    const auto r = ParseHostOptions(c.args);
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->help, c.help) << c.args[0];
    EXPECT_EQ(r.options->drives.size(), c.drives) << c.args[0];
    EXPECT_EQ(r.options->params, c.params) << c.args[0];
  }
}

TEST(HostOptions, PartitionAppliesToAnImageDrive) {
  // The partition is named before its drive and in lower case, so the two can be matched only by
  // letter and only once all the words are read.
  const auto r = ParseHostOptions({"--partition", "c:=2", "--drive", "C:=disk.img"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->drives[0].partition, 2);
  // Logical partitions and GPT entries beyond 4; two drives on one image.
  const auto two = ParseHostOptions(
      {"--drive", "C:=disk.img", "--partition", "C:=5", "--drive", "D:=disk.img", "--partition=D:=12", "X"});
  ASSERT_TRUE(two.options) << two.error;
  EXPECT_EQ(two.options->drives[0].partition, 5);
  EXPECT_EQ(two.options->drives[1].partition, 12);
  EXPECT_EQ(two.options->params, Args{"X"});
  const auto list = ParseHostOptions({"--partitions", "disk.img"});
  ASSERT_TRUE(list.options) << list.error;
  EXPECT_EQ(list.options->list_partitions, "disk.img");
}

// --all: the find enters every directory; --help names it.
TEST(HostOptions, AllIsAFlagAnywhereBeforeTheDoubleDash) {
  // Both orders must leave the same parameters, which shows that --all is taken out wherever it
  // stands.
  for (const Args& args : {Args{"--all", "*.*", "/F"}, Args{"*.*", "/F", "--all"}}) {
    const auto r = ParseHostOptions(args);
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_TRUE(r.options->all);
    EXPECT_EQ(r.options->params, (Args{"*.*", "/F"}));
  }
  const auto without = ParseHostOptions({"*.*", "/F", "--", "--all"});
  ASSERT_TRUE(without.options);
  EXPECT_FALSE(without.options->all);
  EXPECT_NE(UsageText().find("--all"), std::string::npos);
}

// Option names are case-sensitive, so --HELP is unknown, while drive letters are not, so A: and a:
// count as the same drive given twice. The row with partition 0 mounts its drive, which leaves the
// number as the only thing to refuse; the last row has a good number and no drive.
TEST(HostOptions, UsageErrorsSayWhatIsWrong) {
  struct Case {
    Args args;
    const char* says;
  } cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"FILE", "--x"}, "unknown option '--x'"},
      {{"FILE", "+H", "--HELP"}, "unknown option '--HELP'"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--all=yes"}, "--all takes no value"},
      {{"--drive"}, "--drive needs a value"},
      {{"--drive", "AB=x"}, "bad drive 'AB=x'"},
      {{"--drive", "1:=x"}, "bad drive"},
      {{"--drive", "A:=x", "--drive", "a:=y"}, "drive A: is given twice"},
      {{"--partition", "A:=0", "--drive", "A:=x"}, "bad partition"},
      {{"--partition", "A:=1"}, "which no --drive mounts an image on"},
  };
  for (const auto& c : cases) {
    const auto r = ParseHostOptions(c.args);
    EXPECT_FALSE(r.options);
    // The texts are only pieces of the message, so its wording around them may change without
    // breaking the test.
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
  }
}

}  // namespace
}  // namespace morval
