// The browser on an exFAT drive, on a real terminal (tmux): F1 into a folder by its
// alias, F5 picks by alias, F3 changes a file found there, F6 shows the volume's figures, F8 finds files
// drive-wide. Afterwards sleuthkit reads the changed bits back and fsck.exfat finds the
// volume clean.
#include <gtest/gtest.h>

#include <memory>

#include "support/exfat_image_builder.h"
#include "support/fat_test_env.h"
#include "support/shell.h"
#include "support/tmux_session.h"

namespace morval::test {
namespace {

// The image is built in a scratch directory and passed on the command line. tmux_ is declared
// after scratch and so destroyed before it.
class ExfatBrowser : public testing::Test {
 protected:
  void SetUp() override {
    ExfatImageBuilder b({.cluster_shift = 3, .label = u"CARD"});
    b.Dir("Program Files");
    b.File("Program Files/a long name.txt", {.size = 1234});
    b.File("Program Files/other.txt", {.size = 10});
    b.File("notes.txt", {.size = 99});
    b.WriteTo(image());
    tmux_ = std::make_unique<TmuxSession>(std::vector<std::string>{MORVAL_BINARY, "--drive", "A:=" + image()});
    // Keys are sent only once the command bar shows. The ASSERT keeps the test body from running
    // if it never does.
    ASSERT_TRUE(tmux().WaitForText("F8: Filefind")) << tmux().Capture();
  }
  std::string image() const { return scratch.Path("card.img"); }
  TmuxSession& tmux() { return *tmux_; }
  // Each wait also paces the script: the next keys go out only after the prompt or screen they
  // belong to has appeared.
  void Expect(const std::string& text) { ASSERT_TRUE(tmux().WaitForText(text)) << "no " << text << ":\n" << tmux().Capture(); }

  ScratchDir scratch;
  std::unique_ptr<TmuxSession> tmux_;
};

TEST_F(ExfatBrowser, F1ByAliasF5F3F6AndF8) {
  Expect("PROGRA~1       <Dir>");
  tmux().SendKeys({"F1"});
  Expect("Enter Directory Name :");
  tmux().SendText("progra~1");
  tmux().SendKeys({"Enter"});
  Expect("Current Disk Directory ; A:\\PROGRA~1");
  Expect("ALONGN~1.TXT   Attr");

  tmux().SendKeys({"F5"});
  Expect("Current Wildcard is : *.*");
  tmux().SendText("a*.txt");
  tmux().SendKeys({"Enter"});
  Expect("1 File(s)");
  tmux().SendKeys({"F5"});
  // The prompt repeats the pattern as typed, which shows that F5 kept it after the listing was
  // redrawn.
  Expect("Current Wildcard is : a*.txt");
  tmux().SendText("*.*");
  tmux().SendKeys({"Enter"});
  Expect("4 File(s)");

  tmux().SendKeys({"F3"});
  Expect("Enter the Filename  :");
  tmux().SendText("ALONGN~1.TXT");
  tmux().SendKeys({"Enter"});
  // The answers are for read-only, hidden, system and archive, in that order.
  for (const char* answer : {"y", "y", "n", "n"}) tmux().SendKeys({answer});  // read-only and hidden
  Expect("ALONGN~1.TXT   R/O & Hidden");

  tmux().SendKeys({"F6"});
  Expect("PRESS ANY KEY TO CONTINUE");
  Expect("Number of Bytes per Sector is        512");
  tmux().SendKeys({"Space"});
  Expect("F8: Filefind");

  tmux().SendKeys({"F8"});
  Expect("Enter the name [ Wildcards are ok] :");
  tmux().SendText("*.TXT");
  tmux().SendKeys({"Enter"});
  // Two matches lie in Program Files and the third, notes.txt, in the root, so the search did not
  // stop at the current directory.
  Expect("Total of 3 files found");
  Expect("A:\\PROGRA~1");
  tmux().SendKeys({"Space"});
  Expect("F8: Filefind");
  tmux().SendKeys({"F4"});
  // The program must have ended before the tools below open the image, so that they read its final
  // contents.
  ASSERT_EQ(tmux().WaitForExit(), 0) << tmux().Capture();

  // With -n the check repairs nothing and only reports.
  const ToolRun fsck = RunTool("fsck.exfat -n " + ShellQuote(image()));
  EXPECT_EQ(fsck.exit_code, 0) << fsck.output;
  const std::string fls = RunTool("fls -r -p " + ShellQuote(image())).output;
  const std::size_t at = fls.find("Program Files/a long name.txt");
  ASSERT_NE(at, std::string::npos) << fls;
  // When the match is on the first line, rfind gives npos and adding 1 wraps to 0, the start of
  // the text.
  const std::size_t line = fls.rfind('\n', at) + 1;
  // A line reads like "r/r 69:" and then the path. Skipping the four characters "r/r " and
  // stopping at the colon leaves "69".
  const std::string inode = fls.substr(line + 4, fls.find(':', line) - line - 4);
  EXPECT_NE(RunTool("istat " + ShellQuote(image()) + " " + inode).output.find("File Attributes: File, Read Only, Hidden\n"),
            std::string::npos);
}

}  // namespace
}  // namespace morval::test
