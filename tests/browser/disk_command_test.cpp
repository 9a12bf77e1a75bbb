// F2: a change to the root of the drive typed.
#include <gtest/gtest.h>

#include "browser/commands.h"
#include "support/browser_rig.h"
#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/golden_screen.h"

namespace morval::test {
namespace {

class DiskCommand : public testing::Test {
 protected:
  void SetUp() override {
    FatImageBuilder a(12);
    a.Dir("SUB");
    a.WriteTo(scratch.Path("a.img"));
    FatImageBuilder c(12);
    c.Dir("WORK");
    c.WriteTo(scratch.Path("c.img"));
  }
  // A:\SUB current, C: with its own current directory WORK, D: without a disk.
  void Start(BrowserRig& rig, std::string_view keys) {
    rig.MountImage('A', scratch.Path("a.img"));
    rig.MountImage('C', scratch.Path("c.img"));
    rig.MountEmpty('D');
    ASSERT_TRUE(rig.program.dos.ChangeDir("A:\\SUB").ok());
    rig.program.dos.SetDirectoryOf('C', {"WORK"});
    rig.program.state.Wildcard = "*.TXT";
    rig.DrawMainScreen();
    rig.Type(keys);
  }
  bool Run(BrowserRig& rig) { return rig.RunUntilKeysRunOut([&] { ChangeDiskCommand(rig.program); }); }

  ScratchDir scratch;
};

TEST_F(DiskCommand, OnlyTheFirstCharacterCountsAndTheRootBecomesCurrent) {
  for (const char* keys : {"c Enter", "C Enter", "text:cd Enter"}) {
    SCOPED_TRACE(keys);
    BrowserRig rig;
    Start(rig, keys);
    EXPECT_FALSE(Run(rig));
    EXPECT_EQ(rig.Dir(), "C:\\");
    EXPECT_EQ(rig.program.state.LastKey, 'C');
    EXPECT_EQ(rig.program.state.Wildcard, "*.*");
    EXPECT_EQ(rig.program.state.CurrentDir.str(), "A:\\SUB");  // the way back it kept
    // The full screen window on black, for the next cycle.
    EXPECT_EQ(rig.console.WindowTop(), 1);
    EXPECT_EQ(rig.console.WindowBottom(), 25);
    EXPECT_EQ(rig.console.TextAttribute() & 0x70, 0);
  }
}

TEST_F(DiskCommand, AskingInTheBarWindow) {
  BrowserRig rig;
  Start(rig, "");
  ASSERT_TRUE(Run(rig));
  ExpectScreenMatchesGolden(rig.device.screen(), "browser_f2_prompt");
}

// In the monochrome scheme the prompt's two rows are black on light grey, and nothing on
// the screen has a colour.
TEST_F(DiskCommand, ThePromptInMonochromeIsBlackOnGrey) {
  BrowserRig rig(1);
  Start(rig, "");
  ASSERT_TRUE(Run(rig));
  const auto& cells = rig.console.Cells();
  for (std::size_t row = 0; row < cells.size(); ++row) {
    for (const Cell& cell : cells[row]) {
      const int foreground = cell.attr & 0x0F, background = (cell.attr >> 4) & 0x07;
      EXPECT_TRUE(foreground == 0 || foreground == 7 || foreground == 15) << row << " " << std::hex << int{cell.attr};
      EXPECT_TRUE(background == 0 || background == 7) << row << " " << std::hex << int{cell.attr};
      if (row >= 23) {
        EXPECT_EQ(cell.attr & 0x7F, 0x70) << row << " " << std::hex << int{cell.attr};
      }
    }
  }
  EXPECT_EQ(RowText(rig.device.screen(), 24), "Enter Disk [A..Z] :");
}

// A letter that names no drive, any character but a letter, an empty answer and a drive
// that is not ready all fail alike.
constexpr const char* kFailingAnswers[] = {"1 Enter", "Space Enter", "Enter", "q Enter", "d Enter"};

TEST_F(DiskCommand, AFailedChangeShowsTheMessageAndWaitsForAKey) {
  for (const char* answer : kFailingAnswers) {
    SCOPED_TRACE(answer);
    BrowserRig rig;
    Start(rig, answer);
    EXPECT_TRUE(Run(rig));
    EXPECT_EQ(RowText(rig.device.screen(), 25), "error...press [ENTER] to continue");
  }
  BrowserRig rig;
  Start(rig, "d Enter x");  // any key goes on, not only Enter
  EXPECT_FALSE(Run(rig));
  EXPECT_EQ(rig.device.keys_left(), 0u);
  ExpectScreenMatchesGolden(rig.console.Cells(), "browser_f2_failed");
}

TEST_F(DiskCommand, EveryFailureReturnsToTheDriveAndDirectoryBefore) {
  for (const char* answer : kFailingAnswers) {
    SCOPED_TRACE(answer);
    BrowserRig rig;
    Start(rig, std::string(answer) + " x");
    EXPECT_FALSE(Run(rig));
    EXPECT_EQ(rig.Dir(), "A:\\SUB");
    EXPECT_EQ(rig.program.dos.DirectoryOf('C'), DosPath{"WORK"});
    EXPECT_EQ(rig.program.state.Wildcard, "*.*");
  }
}

}  // namespace
}  // namespace morval::test
