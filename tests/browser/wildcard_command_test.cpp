// F5: a new pattern for the listing.
#include <gtest/gtest.h>

#include "browser/commands.h"
#include "support/browser_rig.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/golden_screen.h"

namespace morval::test {
namespace {

class WildcardCommandTest : public testing::Test {
 protected:
  // The keys are queued only after the main screen is drawn, so the command under test is the
  // first to read them.
  void Start(BrowserRig& rig, std::string_view keys) {
    FatImageBuilder(12).File("README.TXT").File("GAME.EXE").WriteTo(scratch.Path("a.img"));
    rig.MountImage('A', scratch.Path("a.img"));
    rig.DrawMainScreen();
    rig.Type(keys);
  }
  // True means the command was still waiting for a key when the script ran out; false means it
  // returned.
  bool Run(BrowserRig& rig) { return rig.RunUntilKeysRunOut([&] { WildcardCommand(rig.program); }); }
  ScratchDir scratch;
};

TEST_F(WildcardCommandTest, AsksInTheTitleColoursShowingThePatternInForce) {
  BrowserRig rig;
  Start(rig, "");
  // Set after the listing was drawn, so the new pattern can show only in the prompt. With no keys
  // queued, the run stops there.
  rig.program.state.Wildcard = "*.TXT";
  ASSERT_TRUE(Run(rig));
  ExpectScreenMatchesGolden(rig.device.screen(), "browser_f5_prompt");
}

TEST_F(WildcardCommandTest, TakesTheAnswerAsTyped) {
  struct Case {
    const char* name;
    const char* keys;
    const char* wildcard;
  } const cases[] = {
      {"a pattern", "text:*.TXT Enter", "*.TXT"},
      {"lower case stays", "text:*.exe Enter", "*.exe"},
      {"empty gives all", "Enter", "*.*"},
      {"cut to 13", "text:ABCDEFGHIJKLMNOP Enter", "ABCDEFGHIJKLM"},
      {"no check", "text:?<>|. Enter", "?<>|."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh rig for each case keeps one answer from being the pattern in force for the next.
    BrowserRig rig;
    Start(rig, c.keys);
    EXPECT_FALSE(Run(rig));
    EXPECT_EQ(rig.program.state.Wildcard, c.wildcard);
  }
}

TEST_F(WildcardCommandTest, ALowerCasePatternIsShownAsTypedNextTime) {
  BrowserRig rig;
  Start(rig, "text:*.exe Enter");
  ASSERT_FALSE(Run(rig));
  rig.DrawMainScreen();
  EXPECT_EQ(rig.Row(4), "GAME.EXE       Attr");  // the search matches it all the same
  // The first run used up the script, so this one stops at its prompt, which is then read from the
  // screen.
  ASSERT_TRUE(Run(rig));
  EXPECT_EQ(RowText(rig.device.screen(), 24), "Current Wildcard is : *.exe");
}

}  // namespace
}  // namespace morval::test
