// F7, the help service, on the scripted console above a real listing: the menu, every
// page as the user sees it, the keys of the menu and the way out through F4.
#include "browser/help_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/commands.h"
#include "browser/help_pages.h"
#include "support/browser_rig.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/golden_screen.h"

namespace morval::test {
namespace {

constexpr int kHelpTop = 4;
constexpr int kHelpRows = 19;

class HelpServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    FatImageBuilder b(12);
    b.Label("HELPDISK   ");
    b.File("COMMAND.COM", {.size = 47845});
    b.Dir("UTIL");
    b.WriteTo(scratch.Path("a.img"));
    rig.MountImage('A', scratch.Path("a.img"));
    rig.DrawMainScreen();
    for (int row = 1; row <= 25; ++row) main_rows.push_back(rig.Row(row));
  }
  // Help with these keys; true when it returned to the key loop.
  bool Help(std::string_view keys) {
    rig.Type(keys);
    return !rig.RunUntilKeysRunOut([&] { HelpService(rig.program); });
  }
  // The listing header above help and the command bar below it stay as the key loop drew them.
  void ExpectHeaderAndBarKept() {
    for (int row : {1, 2, 3, 23, 24, 25}) EXPECT_EQ(rig.Row(row), main_rows[row - 1]) << "row " << row;
  }
  // The menu, and the help window white on black.
  void ExpectMenu() {
    EXPECT_EQ(rig.Row(4), "   MORVAL HELP & PROGRAM SERVICE");
    EXPECT_EQ(rig.Row(5), "");
    EXPECT_EQ(rig.Row(6), "Press the Function Key you need help with");
    EXPECT_EQ(rig.Row(7), " PRESS F4...to Exit Help section");
    for (int row = 8; row <= 22; ++row) EXPECT_EQ(rig.Row(row), "") << row;
    for (int row = 4; row <= 22; ++row) EXPECT_EQ(rig.console.CellAt(80, row).attr, 0x0F) << row;
    ExpectHeaderAndBarKept();
  }
  // A page written from the help window's top without scrolling, the cursor left on the
  // row after its closing prompt.
  void ExpectPage(const std::vector<std::string_view>& lines) {
    ASSERT_LE(lines.size(), 18u);
    int row = kHelpTop;
    for (std::string_view line : lines) EXPECT_EQ(rig.Row(row++), std::string(line)) << "row " << row - 1;
    for (; row < kHelpTop + kHelpRows; ++row) EXPECT_EQ(rig.Row(row), "") << "row " << row;
    EXPECT_EQ(rig.console.WindowTop(), kHelpTop);
    EXPECT_EQ(rig.console.CursorRow(), static_cast<int>(lines.size()) + 1);
    EXPECT_EQ(rig.console.CursorColumn(), 1);
    ExpectHeaderAndBarKept();
  }
  static std::vector<std::string_view> LinesOf(const HelpPage& page) {
    std::vector<std::string_view> lines{page.title, page.underline};
    lines.insert(lines.end(), page.body.begin(), page.body.end());
    lines.push_back(kHelpClosingPrompt);
    return lines;
  }

  ScratchDir scratch;
  BrowserRig rig;
  std::vector<std::string> main_rows;
};

TEST_F(HelpServiceTest, MenuSitsBetweenTheListingHeaderAndTheCommandBar) {
  ASSERT_FALSE(Help(""));
  ExpectMenu();
  ExpectScreenMatchesGolden(rig.console.Cells(), "help_menu");
}

TEST_F(HelpServiceTest, EachFunctionKeyShowsItsPage) {
  const struct {
    const char* key;
    int scan;
    const char* golden;
  } pages[] = {
      {"F1", 59, "help_page_f1"}, {"F2", 60, "help_page_f2"}, {"F3", 61, "help_page_f3"}, {"F5", 63, "help_page_f5"},
      {"F6", 64, "help_page_f6"}, {"F7", 65, "help_page_f7"}, {"F8", 66, "help_page_f8"},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.key);
    ASSERT_FALSE(Help(p.key));  // the page waits for its key
    ExpectPage(LinesOf(*HelpPageForKey(p.scan)));
    ExpectScreenMatchesGolden(rig.console.Cells(), p.golden);
    rig.DrawMainScreen();
    ASSERT_FALSE(Help(std::string(p.key) + " x"));  // any key leads back to the menu
    ExpectMenu();
    rig.DrawMainScreen();
  }
}

TEST_F(HelpServiceTest, F4LeavesThroughTheDistributionTerms) {
  ASSERT_FALSE(Help("F4"));
  std::vector<std::string_view> lines(DistributionTerms().begin(), DistributionTerms().end());
  lines.push_back(kHelpClosingPrompt);
  ExpectPage(lines);
  EXPECT_EQ(rig.Row(22), "");
  ExpectScreenMatchesGolden(rig.console.Cells(), "help_distribution_terms");
  rig.DrawMainScreen();
  EXPECT_TRUE(Help("F4 Enter"));  // any key ends help
}

TEST_F(HelpServiceTest, OrdinaryKeysInTheMenuDoNothing) {
  ASSERT_FALSE(Help("a 1 Enter Esc Space Tab Backspace"));
  ExpectMenu();
  // Nor do the characters whose codes equal the function keys' scan codes (59 to 66),
  // whether they come first or after another key.
  for (const char* key : {";", "<", "=", ">", "?", "@", "A", "B"}) {
    SCOPED_TRACE(key);
    rig.DrawMainScreen();
    ASSERT_FALSE(Help(key));
    ExpectMenu();
    rig.DrawMainScreen();
    ASSERT_FALSE(Help(std::string("x ") + key));
    ExpectMenu();
  }
}

TEST_F(HelpServiceTest, OtherExtendedKeysRedrawTheMenuWithoutAPage) {
  ASSERT_FALSE(Help("F9 F10 Up Shift-F1 Ctrl-F2 Alt-F3"));
  ExpectMenu();
}

TEST_F(HelpServiceTest, PagesLeadBackToTheMenuUntilF4) {
  ASSERT_FALSE(Help("F1 x F3 Esc F7 F2"));
  ExpectMenu();
  ASSERT_TRUE(Help("F4 F8"));
  // The function key that ended help was used up whole: nothing is left for the key loop.
  EXPECT_FALSE(rig.console.KeyWaiting());
}

TEST(WaitForAnyKey, UsesUpBothValuesOfAnExtendedKeyAndOneOfAnOrdinaryKey) {
  BrowserRig rig;
  rig.Type("F3 a b");
  WaitForAnyKey(rig.program);
  EXPECT_EQ(rig.console.ReadKeyCode(), 'a');
  WaitForAnyKey(rig.program);
  EXPECT_FALSE(rig.console.KeyWaiting());
}

}  // namespace
}  // namespace morval::test
