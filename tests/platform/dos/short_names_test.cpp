#include "platform/dos/short_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace morval {
namespace {

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ShortNames, NameAloneInItsDirectory) {
  struct Case {
    const char* host;
    const char* dos;  // code page 437
  } cases[] = {
      {"README.TXT", "README.TXT"},
      {"ReadMe.Txt", "README.TXT"},          // fits 8.3: capitals, no tail
      {"~", "~"},
      // A letter without a capital in the code page makes no upper-case 8.3 name.
      {"na\xC3\xAFve", "NA_VE~1"},                            // ï
      {"\xC3\x9Cn\xC3\xAF" "code.txt", "\x9AN_COD~1.TXT"},   // Ünïcode.txt: Ü kept, ï not
      {"\xC3\xA2\xC3\xA0\xC3\xAA\xC3\xBF", "____~1"},     // â à ê ÿ
      {"\xC3\x9C.TXT", "\x9A.TXT"},                           // Ü alone is a capital
      {"caf\xC3\xA9.txt", "CAF\x90.TXT"},    // é to É
      {"Program Files", "PROGRA~1"},
      {"hot+cold", "HOT_CO~1"},
      {".profile", "PROFIL~1"},
      {".a", "A~1"},
      {"a.", "A~1"},                         // a trailing dot is no 8.3 name
      {"a.b.c", "AB~1.C"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"data.json", "DATA~1.JSO"},
      {"12345678.1234", "123456~1.123"},
      {"ABCDEFGHI", "ABCDEF~1"},
      {"a.b", "A.B"},
      {"ab.defg", "AB~1.DEF"},               // an extension of four
      {"#1.@_~", "#1.@_~"},
      {"my file.txt", "MYFILE~1.TXT"},
      {"a b", "AB~1"},
      {"....", "_~1"},
      {"..a..b..", "AB~1"},
      {"x;y,z=w[1]", "X_Y_Z_~1"},
      {"what?", "WHAT_~1"},
      {"back\\sl", "BACK_S~1"},
      {"tab\there", "TAB_HE~1"},
      {"\xE2\x82\xACuro", "_URO~1"},                        // the euro sign is not in the code page
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "__~1.TXT"},          // neither are CJK characters
      {"\xFF\xFE.txt", "__~1.TXT"},                          // bytes that are not UTF-8
      {"\xE2\x98\xBA", "_~1"},                               // ☺ is in the code page, as a control byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AssignShortNames({c.host}), std::vector<std::string>{c.dos}) << c.host;
  }
}

TEST(ShortNames, DirectoriesShareOutTheNames) {
  struct Case {
    const char* what;
    std::vector<std::string> hosts;  // any order; assigned in byte order
    std::vector<std::string> dos;    // for the hosts in byte order
  } cases[] = {
      {"case twins: capitals sort first and keep the name", {"a.txt", "A.TXT"}, {"A.TXT", "A~1.TXT"}},
      {"three twins", {"readme", "ReadMe", "README"}, {"README", "README~1", "README~2"}},
      {"tails count up", {"Program Files", "Program Data"}, {"PROGRA~1", "PROGRA~2"}},
      {"a real PROGRA~1 keeps its name", {"Program Files", "PROGRA~1"}, {"PROGRA~1", "PROGRA~2"}},
      {"even when it sorts after the alias", {"Program Files", "progra~1"}, {"PROGRA~2", "PROGRA~1"}},
      {"alias beside a real 8.3 name of its base", {"hot+cold", "HOT_CO~1.X"}, {"HOT_CO~1.X", "HOT_CO~1"}},
      {"extensions keep aliases apart", {"data.json", "data.jsonl"}, {"DATA~1.JSO", "DATA~2.JSO"}},
      {"the same cut base, other extensions", {"longnames.a", "longnames.b"}, {"LONGNA~1.A", "LONGNA~1.B"}},
      {"a name given twice (a damaged directory)", {"A.TXT", "A.TXT"}, {"A.TXT", "A~1.TXT"}},
      {"an 8.3 name that is its own beside one that only looks it", {"A.B.C", "AB~1.C"}, {"AB~2.C", "AB~1.C"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AssignShortNames(Sorted(c.hosts)), c.dos) << c.what;
  }
}

TEST(ShortNames, LongTailsShortenTheBase) {
  std::vector<std::string> hosts;
  for (int i = 1; i <= 12; ++i) hosts.push_back("longname" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  const auto dos = AssignShortNames(Sorted(hosts));
  EXPECT_EQ(dos[0], "LONGNA~1");
  EXPECT_EQ(dos[8], "LONGNA~9");
  EXPECT_EQ(dos[9], "LONGN~10");
  EXPECT_EQ(dos[11], "LONGN~12");
}

TEST(ShortNames, CrowdedDirectoryHasNoDuplicates) {
  // Real names that look like aliases, twins and aliases of the same base all at once.
  std::vector<std::string> hosts;
  for (int i = 1; i <= 150; ++i) {
    hosts.push_back("Program Files " + std::to_string(i));
    if (i % 7 == 0) hosts.push_back("PROGRA~" + std::to_string(i));
    if (i % 11 == 0) hosts.push_back("progr~" + std::to_string(i));
  }
  const auto dos = AssignShortNames(Sorted(hosts));
  auto unique = dos;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
  for (const auto& name : dos) {
    const auto dot = name.find('.');
    EXPECT_LE(name.substr(0, dot).size(), 8u) << name;
    EXPECT_EQ(dot, std::string::npos) << name;
  }
}

// A name is its own short name exactly when it is the plain 8.3 name it shows as.
TEST(ShortNames, OwnShortNamesAreThePlainNamesThatNeedNoChange) {
  struct Case {
    const char* host;
    bool own;
  } cases[] = {
      {"README.TXT", true},  {"A", true},           {"PROGRA~1", true},      {"X.Y", true},
      {"12345678.123", true}, {"#1.@_~", true},     {"readme.txt", false},   {"ReadMe.TXT", false},
      {"README.txt", false}, {"A.B.C", false},      {"ABC.", false},         {".ABC", false},
      {"ABCDEFGHI", false},  {"A.ABCD", false},     {"ABCDEFGHI.TXT", false}, {"A B", false},
      {"A+B", false},        {"A;B", false},        {"", false},             {".", false},
      {"\xC3\x9C.TXT", false},  // Ü: an 8.3 name, but in code page 437 not its own bytes
      {"\x9A.TXT", false},       // those bytes are no UTF-8
      {"TAB\tX", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsOwnShortName(c.host), c.own) << c.host;
    EXPECT_EQ(IsOwnShortName(c.host), PlainShortName(c.host) == std::optional<std::string>(c.host)) << c.host;
  }
}

TEST(ShortNames, PlainNamesAndLookup) {
  EXPECT_EQ(PlainShortName("autoexec.bat"), "AUTOEXEC.BAT");
  EXPECT_FALSE(PlainShortName("autoexec.bat2"));
  EXPECT_FALSE(PlainShortName(".x"));
  EXPECT_FALSE(PlainShortName("a+b"));
  EXPECT_FALSE(PlainShortName(""));
  EXPECT_EQ(FoldForLookup("progra~1.txt"), "PROGRA~1.TXT");
  EXPECT_EQ(FoldForLookup("caf\x82"), "CAF\x82");  // only a-z fold
}

}  // namespace
}  // namespace morval

namespace morval {
namespace {

TEST(ShortNames, AKeptAliasSurvivesANameThatSortsBeforeIt) {
  // Program Data arriving would take ~1 from Program Files on a fresh reading; a
  // directory the program stands in must keep its alias within the run.
  const std::unordered_map<std::string, std::string> kept = {{"Program Files", "PROGRA~1"}};
  EXPECT_EQ(AssignShortNames({"Program Data", "Program Files"}, kept), (std::vector<std::string>{"PROGRA~2", "PROGRA~1"}));
  EXPECT_EQ(AssignShortNames({"Program Data", "Program Files"}), (std::vector<std::string>{"PROGRA~1", "PROGRA~2"}));
  // A real 8.3 name still wins over a kept alias.
  EXPECT_EQ(AssignShortNames({"PROGRA~1", "Program Files"}, kept), (std::vector<std::string>{"PROGRA~1", "PROGRA~2"}));
}

}  // namespace
}  // namespace morval
