// Patterns on long names: "*" any run, "?" one character, a trailing ".*" that may match
// nothing, letters compared as capitals across the scripts FAT's up-case table covers.
#include "platform/dos/long_pattern.h"

#include <gtest/gtest.h>

namespace morval {
namespace {

TEST(LongPattern, MatchesAsANewerSystemDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.jpeg", "Holiday at the beach.jpeg", true},
      {"*.jpeg", "Holiday at the beach.jpg", false},
      {"*.JPEG", "holiday.jpeg", true},
      {"*beach*", "Holiday at the beach.jpeg", true},
      {"*beach*", "Beach", true},
      {"*beach*", "bech", false},
      {"*.*", "README", true},             // every name, one without a dot too
      {"*.*", ".", true},
      {"read*.*", "readme", true},
      {"*.txt", "notes.txt.bak", false},   // a star crosses dots, the end must still match
      {"*.bak", "notes.txt.bak", true},
      {"?.txt", "a.txt", true},
      {"?.txt", ".txt", false},            // "?" is one character, never none
      {"??", "abc", false},
      {"a*b*c", "aXbYbZc", true},           // the second star backs off
      {"a*b*c", "aXbYbZ", false},
      {"Program Files", "PROGRAM FILES", true},
      {"caf\xC3\xA9*", "CAF\xC3\x89 au lait", true},         // é and É
      {"\xD0\xBF\xD1\x80\xD0\xB8*", "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2", true},  // привет / ПРИВЕТ
      {"\xCF\x83*", "\xCE\xA3\xCE\x99", true},  // σ and Σ
      {"\xC5\x82*", "\xC5\x81\xC3\xB3" "d\xC5\xBA", true},  // ł Ł: Latin Extended-A, odd capital pairs
      {"*", "", true},
      {"x", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LongPattern(c.pattern).Matches(c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST(LongPattern, ManyStarsCostTheProductOfTheLengthsAtWorst) {
  const std::string name(4000, 'a');
  EXPECT_FALSE(LongPattern(std::string(200, '*') + "b").Matches(name));
  EXPECT_TRUE(LongPattern("*a*a*a*a*a*a*a*a*a*").Matches(name));
}

TEST(LongPattern, BytesThatAreNoUtf8FoldToOneReplacementEach) {
  EXPECT_EQ(FoldForMatch("a\xFF" "b"), U"A\uFFFD" U"B");
  EXPECT_EQ(FoldForMatch("\xC3"), U"\uFFFD");  // cut short
  EXPECT_TRUE(LongPattern("A?B").Matches("a\xFF" "b"));
}

}  // namespace
}  // namespace morval
