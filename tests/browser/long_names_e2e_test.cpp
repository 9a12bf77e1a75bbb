// The browser with --long-names on a real terminal (tmux): F1 takes a long folder name,
// the header names the place by its long path, the listing keeps its 8.3 slots, and F5
// takes a pattern on long names.
#include <gtest/gtest.h>

#include <memory>

#include "support/fat_test_env.h"
#include "support/tmux_session.h"

namespace morval::test {
namespace {

TEST(BrowserLongNames, F1IntoProgramFilesAndF5OnALongExtension) {
  ScratchDir dir;
  const std::string img = dir.Path("lfn.img");
  MakeImageWithMtools(img, 16, {"Program Files", "Program Files\\A long folder name"},
                      {{"Program Files\\Holiday at the beach.jpeg", "sand"}, {"Program Files\\notes.txt", "n"}});
  TmuxSession tmux({MORVAL_BINARY, "--long-names", "--drive", "A:=" + img});
  ASSERT_TRUE(tmux.WaitForText("F8: Filefind")) << tmux.Capture();
  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForText("Enter Directory Name :")) << tmux.Capture();
  tmux.SendText("Program Files\\A long folder name");
  tmux.SendKeys({"Enter"});
  // The header's room before the totals holds the drive and the path's end.
  ASSERT_TRUE(tmux.WaitForText("Current Disk Directory ; A:...lder name2 File(s)")) << tmux.Capture();
  tmux.SendKeys({"F1"});
  ASSERT_TRUE(tmux.WaitForText("Enter Directory Name :")) << tmux.Capture();
  tmux.SendKeys({"Enter"});  // ".." by an empty answer
  ASSERT_TRUE(tmux.WaitForText("Current Disk Directory ; A:...ram Files5 File(s)")) << tmux.Capture();
  // The listing keeps the system's 8.3 slots.
  ASSERT_TRUE(tmux.WaitForText("HOLIDA~1.JPE")) << tmux.Capture();
  tmux.SendKeys({"F5"});
  ASSERT_TRUE(tmux.WaitForText("Current Wildcard is : *.*")) << tmux.Capture();
  tmux.SendText("*.jpeg");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("1 File(s)")) << tmux.Capture();
  EXPECT_NE(tmux.Capture().find("HOLIDA~1.JPE"), std::string::npos) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("NOTES.TXT"), std::string::npos) << tmux.Capture();
  tmux.SendKeys({"F4"});
  EXPECT_EQ(tmux.WaitForExit(), 0) << tmux.Capture();
}

}  // namespace
}  // namespace morval::test
