// F6 and F7 as a user meets them: the real program on a real terminal (tmux) with a FAT
// image as drive A.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/tmux_session.h"

namespace morval::test {
namespace {

class ReportsOnATerminal : public testing::Test {
 protected:
  void SetUp() override {
    FatImageBuilder b(12);
    b.Label("REPORTS    ");
    b.File("README.TXT", {.size = 100});
    b.Dir("SUB");
    b.WriteTo(scratch.Path("a.img"));
    tmux_ = std::make_unique<TmuxSession>(std::vector<std::string>{MORVAL_BINARY, "--drive", "A:=" + scratch.Path("a.img")});
    Expect("F8: Filefind");
  }
  TmuxSession& tmux() { return *tmux_; }
  std::string Row(int row) { return tmux().CaptureRows().at(static_cast<std::size_t>(row - 1)); }
  void Expect(const std::string& text) { ASSERT_TRUE(tmux().WaitForText(text)) << "no " << text << ":\n" << tmux().Capture(); }
  void Press(const std::string& key) { tmux().SendKeys({key}); }
  void Exit() {
    Press("F4");
    ASSERT_EQ(tmux().WaitForExit(), 0) << tmux().Capture();
  }

  ScratchDir scratch;
  std::unique_ptr<TmuxSession> tmux_;
};

// F1 ends the report; its scan code reaches the key loop as an ordinary key, so F1's
// directory prompt never comes and the next function key is taken at once.
TEST_F(ReportsOnATerminal, F6ThenF1ReturnsToTheListingWithoutStartingF1) {
  Press("F6");
  Expect("PRESS ANY KEY TO CONTINUE");
  EXPECT_EQ(Row(4), "   MORVAL DISK DATA SERVICE");
  EXPECT_EQ(Row(6), "  Current Disk \\ Directory is   A:\\");
  EXPECT_EQ(Row(7), "      Disk Maximum storage is    1457664");
  EXPECT_EQ(Row(9), "Number of Bytes per Sector is        512");
  EXPECT_EQ(Row(11), "   DOS system memory size  is     640000");
  EXPECT_EQ(Row(12), "       Current Dos Version is       5. 0");
  Press("F1");
  Expect("README.TXT");
  Press("F5");
  Expect("Current Wildcard is : *.*");
  EXPECT_EQ(tmux().Capture().find("Enter Directory Name"), std::string::npos) << tmux().Capture();
  Press("Enter");
  Expect("README.TXT");
  Exit();
}

TEST_F(ReportsOnATerminal, F7ThroughTwoPagesAndOutThroughF4) {
  Press("F7");
  Expect("Press the Function Key you need help with");
  Press("F1");
  Expect("F1: CHANGE DIRECTORY");
  EXPECT_EQ(Row(4), "F1: CHANGE DIRECTORY");  // 17 rows from the help window's top, unscrolled
  EXPECT_EQ(Row(20), " PRESS ANY KEY TO CONTNINUE");
  EXPECT_EQ(Row(23).substr(0, 7), "    F1:");
  Press("Space");
  Expect("Press the Function Key you need help with");
  Press("F8");
  Expect("F8: File Find");
  Press("F2");  // used up whole: it shows no page
  Expect("Press the Function Key you need help with");
  EXPECT_EQ(tmux().Capture().find("F2: SELECT DISK"), std::string::npos);
  Press("F4");
  Expect("morval@users.noreply.github.com");
  EXPECT_EQ(Row(4).substr(0, 24), "MORVAL is free software ");
  Press("Enter");
  Expect("README.TXT");
  EXPECT_EQ(Row(1).substr(0, 28), "Current Disk Directory ; A:\\");
  Exit();
}

}  // namespace
}  // namespace morval::test
