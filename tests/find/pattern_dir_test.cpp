/*
 * Checks the text work behind a pattern that has a directory in front of it, with tables of inputs
 * and no drive mounted. DirectoryPart cuts the directory off, IsRootedDirectory tells whether that
 * piece starts at the root, and JoinDirectoryText applies it to a current directory. UpcaseString
 * is checked on both kinds of string it takes.
 */
#include "find/pattern_dir.h"

#include <gtest/gtest.h>

#include "find/upcase.h"
#include "platform/dos/dos_names.h"

namespace morval {
namespace {

TEST(DirectoryPart, IsEverythingUpToTheLastSeparator) {
  struct Case {
    const char* pattern;
    const char* directory;
    bool rooted;
  } cases[] = {
      {"*.TXT", "", false},           {"SUB\\*.TXT", "SUB\\", false}, {"A\\B\\X.*", "A\\B\\", false},
      {"\\DOS\\*.COM", "\\DOS\\", true}, {"\\*.*", "\\", true},        {"SUB/*.TXT", "SUB/", false},
      {"..\\*.*", "..\\", false},     {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.pattern), c.directory) << c.pattern;
    EXPECT_EQ(IsRootedDirectory(DirectoryPart(c.pattern)), c.rooted) << c.pattern;
  }
}

// The part keeps its closing separator, as DirectoryPart returns it, but the joined path has one
// only at the root: "..\" from C:\A\B gives C:\A, and "\" gives C:\.
TEST(JoinDirectoryText, NamesTheDirectoryThePartReachesFromThere) {
  struct Case {
    const char* from;
    const char* part;
    const char* joined;
  } cases[] = {
      {"C:\\", "SUB\\", "C:\\SUB"},
      {"C:\\A\\B", "SUB\\", "C:\\A\\B\\SUB"},
      {"C:\\A\\B", "X\\Y\\", "C:\\A\\B\\X\\Y"},
      {"C:\\A\\B", "\\DOS\\", "C:\\DOS"},
      {"C:\\A\\B", "\\", "C:\\"},
      {"C:\\A\\B", "..\\", "C:\\A"},
      {"C:\\A", "..\\..\\", "C:\\"},  // never above the root
      {"C:\\A", ".\\SUB/", "C:\\A\\SUB"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinDirectoryText(c.from, c.part), c.joined) << c.from << " + " << c.part;
}

TEST(UpcaseString, CapitalisesOnlyTheLettersAToZ) {
  // The backtick and the brace stand just before a and just after z, so a range one too wide would
  // change them.
  std::string text = "abc*.Bat+r-h\x82\x84z{`";  // e-acute and a-umlaut in code page 437 stay
  UpcaseString(text);
  EXPECT_EQ(text, "ABC*.BAT+R-H\x82\x84Z{`");
  BoundedText<13> bounded{"c:*.bat"};
  UpcaseString(bounded);
  EXPECT_EQ(bounded.str(), "C:*.BAT");
}

}  // namespace
}  // namespace morval
